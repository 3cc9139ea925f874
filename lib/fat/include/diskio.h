// Block-device interface under the FAT/exFAT library. Sectors are 512 bytes.
#pragma once

#include <stdint.h>

#include "ff.h"

typedef BYTE DSTATUS;

typedef enum {
  RES_OK = 0,
  RES_ERROR = 1,
  RES_WRPRT = 2,
  RES_NOTRDY = 3,
  RES_PARERR = 4,
} DRESULT;

#define STA_NOINIT 0x01
#define STA_NODISK 0x02
#define STA_PROTECT 0x04

#define CTRL_SYNC 0         // flush the device's write cache
#define GET_SECTOR_COUNT 1  // LBA_t: sectors on the drive
#define GET_SECTOR_SIZE 2   // WORD: bytes per sector
#define GET_BLOCK_SIZE 3    // DWORD: erase block in sectors (1 when unknown)
#define CTRL_TRIM 4         // LBA_t[2]: sectors no longer in use

DSTATUS disk_initialize(BYTE pdrv);
DSTATUS disk_status(BYTE pdrv);
DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff);
