// Build-time configuration of the FAT/exFAT library. The values are what the device relies on; they
// are fixed here rather than chosen per user because the library is built once for both builds.
#pragma once

#define FF_VOLUMES 2          // logical volumes ("0:" and "1:")
#define FF_MULTI_PARTITION 1  // volumes map to (drive, partition) through VolToPart
#define FF_MAX_LFN 255        // long names up to 255 UTF-16 units
#define FF_LFN_UNICODE 2      // strings at the API are UTF-8
#define FF_CODE_PAGE 850      // OEM code page of short names and FAT labels
#define FF_FS_EXFAT 1
#define FF_MIN_SS 512
#define FF_MAX_SS 512
#define FF_FS_NORTC 1         // no clock: every time stamp is the fixed date below
#define FF_NORTC_YEAR 2024
#define FF_NORTC_MON 1
#define FF_NORTC_MDAY 1
#define FF_FS_LOCK 0          // no open-file locking: the caller serialises access
#define FF_FS_REENTRANT 0     // no re-entrancy locking
#define FF_FS_READONLY 0
#define FF_USE_MKFS 1
#define FF_USE_LABEL 1
#define FF_USE_FDISK 1
#define FF_FS_TINY 0          // every open file has its own sector buffer
