// Generic driver layer: block drivers register here and are reached through the disk_* functions.
// A drive number is the order of registration; LUN is handed to the driver on every call.
#pragma once

#include "diskio.h"
#include "ff.h"

typedef struct {
  DSTATUS (*disk_initialize)(BYTE lun);
  DSTATUS (*disk_status)(BYTE lun);
  DRESULT (*disk_read)(BYTE lun, BYTE* buff, LBA_t sector, UINT count);
  DRESULT (*disk_write)(BYTE lun, const BYTE* buff, LBA_t sector, UINT count);
  DRESULT (*disk_ioctl)(BYTE lun, BYTE cmd, void* buff);
} Diskio_drvTypeDef;

typedef struct {
  uint8_t is_initialized[FF_VOLUMES];
  const Diskio_drvTypeDef* drv[FF_VOLUMES];
  uint8_t lun[FF_VOLUMES];
  uint8_t nbr;
} Disk_drvTypeDef;

// Registers DRV as the next drive and writes its volume text ("N:/", 4 bytes with the terminator)
// into PATH. Returns 0 on success, 1 when all FF_VOLUMES drives are taken.
uint8_t FATFS_LinkDriverEx(const Diskio_drvTypeDef* drv, char* path, uint8_t lun);
uint8_t FATFS_LinkDriver(const Diskio_drvTypeDef* drv, char* path);
// Removes the drive named by PATH ("N:/"). Returns 0 on success.
uint8_t FATFS_UnLinkDriverEx(char* path, uint8_t lun);
uint8_t FATFS_UnLinkDriver(char* path);
uint8_t FATFS_GetAttachedDriversNbr(void);
