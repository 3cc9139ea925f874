// FAT12/16/32 and exFAT file system with the FatFs API.
//
// All objects (FATFS, FIL, DIR) belong to the caller; the library keeps only a pointer to the FATFS
// object registered for each volume. Each FIL carries its own sector buffer; the long-name work
// buffers live in the FATFS object of the volume. Strings are UTF-8; short names use code page 850.
// Calls are not re-entrant: one thread at a time uses the library (see README.md).
#pragma once

#include <stdint.h>

#include "ffconf.h"

typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef uint16_t WCHAR;
typedef char TCHAR;
typedef QWORD FSIZE_t;
typedef DWORD LBA_t;

#define FF_LFN_BUF FF_MAX_LFN
#define FF_SFN_BUF 12
// UTF-8 needs at most three bytes per UTF-16 unit (a surrogate pair takes four for two units).
#define FF_FNAME_SIZE (FF_LFN_BUF * 3 + 1)
// Room for the largest exFAT entry set: file, stream extension and 17 name entries.
#define FF_DIRBUF_SIZE (19 * 32)

typedef struct {
  BYTE pd;  // physical drive
  BYTE pt;  // partition 1..4, or 0 to take the drive's first FAT/exFAT volume
} PARTITION;
// Volume-to-partition table; defined by the user of the library.
extern PARTITION VolToPart[FF_VOLUMES];

#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

// Why the last mount of a volume refused what it found (lib/fat's own addition, kept in
// FATFS::refusal beside FR_NO_FILESYSTEM so that a tool can say what is wrong with a card).
typedef enum {
  FREF_NONE = 0,
  FREF_NO_BOOT_SECTOR,         // no FAT or exFAT boot sector where the volume starts
  FREF_DAMAGED_BOOT_SECTOR,    // sizes and offsets that contradict each other
  FREF_CLUSTER_TOO_LARGE,      // exFAT 32 MiB clusters: more sectors than FATFS::csize holds
  FREF_BEYOND_PARTITION,       // the volume claims more sectors than its partition has
  FREF_BEYOND_DRIVE,           // the volume (or its partition) runs past the end of the drive
} FREFUSAL;

typedef struct {
  BYTE fs_type;   // 0: not mounted, else FS_FAT12..FS_EXFAT
  BYTE pdrv;      // physical drive
  BYTE ldrv;      // logical volume number
  BYTE n_fats;
  BYTE wflag;     // win[] holds changes not yet written
  BYTE fsi_flag;  // FAT32 FSInfo needs writing
  WORD id;        // mount generation; objects opened under an older one are invalid
  WORD n_rootdir; // FAT12/16 root entries
  WORD csize;     // sectors per cluster
  DWORD last_clst;  // allocation hint
  DWORD free_clst;  // free clusters, 0xFFFFFFFF when not known
  DWORD n_fatent;   // clusters + 2
  DWORD fsize;      // sectors per FAT
  LBA_t volbase, fatbase, dirbase, database, bitbase, winsect;
  DWORD dirclust;   // root cluster (FAT32, exFAT)
  DWORD bitclust;   // first cluster of the exFAT allocation bitmap
  DWORD vol_sectors;
  BYTE refusal;     // FREFUSAL of the last mount attempt
  WCHAR lfnbuf[FF_MAX_LFN + 1];
  BYTE dirbuf[FF_DIRBUF_SIZE];
  BYTE win[FF_MAX_SS];
} FATFS;

typedef struct {
  FATFS* fs;
  WORD id;
  BYTE attr;
  BYTE stat;         // bit 1: exFAT clusters are contiguous without a FAT chain
  DWORD sclust;
  FSIZE_t objsize;
  FSIZE_t valid;     // exFAT valid data length; bytes at and above it read as zero
  DWORD c_scl;       // exFAT: containing directory (first cluster, size, stat) and entry offset
  DWORD c_size;
  BYTE c_stat;
  DWORD c_ofs;
} FFOBJID;

typedef struct {
  FFOBJID obj;
  BYTE flag;       // open mode and FA_MODIFIED / FA_DIRTY
  BYTE err;        // sticky error
  FSIZE_t fptr;
  DWORD clust;     // cluster of fptr (of fptr-1 on a cluster boundary)
  LBA_t sect;      // sector held in buf, 0 when none
  LBA_t dir_sect;  // FAT: sector and offset of the short entry
  UINT dir_ofs;
  BYTE buf[FF_MAX_SS];
} FIL;

typedef struct {
  FFOBJID obj;
  DWORD dptr;      // byte offset of the current entry
  DWORD clust;
  LBA_t sect;
  BYTE* dir;       // current entry inside the volume window
  BYTE fn[12];     // short name being worked on
  DWORD blk_ofs;   // offset of the first entry of the current name block, 0xFFFFFFFF when none
} DIR;

typedef struct {
  FSIZE_t fsize;
  WORD fdate;
  WORD ftime;
  BYTE fattrib;
  TCHAR altname[FF_SFN_BUF + 1];
  TCHAR fname[FF_FNAME_SIZE];
} FILINFO;

typedef enum {
  FR_OK = 0,
  FR_DISK_ERR,
  FR_INT_ERR,
  FR_NOT_READY,
  FR_NO_FILE,
  FR_NO_PATH,
  FR_INVALID_NAME,
  FR_DENIED,
  FR_EXIST,
  FR_INVALID_OBJECT,
  FR_WRITE_PROTECTED,
  FR_INVALID_DRIVE,
  FR_NOT_ENABLED,
  FR_NO_FILESYSTEM,
  FR_MKFS_ABORTED,
  FR_TIMEOUT,
  FR_LOCKED,
  FR_NOT_ENOUGH_CORE,
  FR_TOO_MANY_OPEN_FILES,
  FR_INVALID_PARAMETER,
} FRESULT;

#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_VOL 0x08
#define AM_DIR 0x10
#define AM_ARC 0x20

#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08

typedef struct {
  BYTE fmt;      // FM_* flags
  BYTE n_fat;    // FAT copies (FAT12/16/32), 0 for 2
  UINT align;    // data area alignment in sectors, 0 for the drive's block size
  UINT n_root;   // FAT12/16 root entries, 0 for 512
  DWORD au_size; // cluster size in bytes, 0 for the default
} MKFS_PARM;

FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt);
FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode);
FRESULT f_close(FIL* fp);
FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br);
FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw);
FRESULT f_lseek(FIL* fp, FSIZE_t ofs);
FRESULT f_truncate(FIL* fp);
FRESULT f_sync(FIL* fp);
FRESULT f_opendir(DIR* dp, const TCHAR* path);
FRESULT f_closedir(DIR* dp);
// A null FNO rewinds the directory. The end is an entry with an empty fname.
FRESULT f_readdir(DIR* dp, FILINFO* fno);
FRESULT f_stat(const TCHAR* path, FILINFO* fno);
FRESULT f_unlink(const TCHAR* path);
FRESULT f_mkdir(const TCHAR* path);
FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs);
// LABEL needs 34 bytes (11 UTF-16 units of an exFAT label in UTF-8); VSN may be null.
FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn);
FRESULT f_setlabel(const TCHAR* label);
// Formats the volume of PATH. OPT is FM_* flags, AU the cluster size in bytes (0: default),
// WORK a buffer of LEN bytes (at least one sector).
FRESULT f_mkfs(const TCHAR* path, BYTE opt, DWORD au, void* work, UINT len);
FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len);
// Writes an MBR with up to four partitions; a size of 100 or less is a percentage of the drive.
FRESULT f_fdisk(BYTE pdrv, const DWORD* szt, void* work);

#define f_eof(fp) ((int)((fp)->fptr == (fp)->obj.objsize))
#define f_error(fp) ((fp)->err)
#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_rewind(fp) f_lseek((fp), 0)
#define f_rewinddir(dp) f_readdir((dp), 0)
