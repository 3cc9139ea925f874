// Generic driver layer: the disk_* interface dispatches to the block driver registered for a drive.
#include "ff_gen_drv.h"

namespace {
// Holds one slot per volume, up to FF_VOLUMES: each slot's driver, LUN and initialized flag, plus
// the count of linked drivers.
Disk_drvTypeDef g_disk = {};

bool drive_ok(BYTE pdrv) { return pdrv < FF_VOLUMES && g_disk.drv[pdrv] != nullptr; }
}  // namespace

// Takes the first free slot and writes its drive prefix, for example "0:/", into path, which must
// hold 4 chars. Returns 0 on success and 1 when all slots are used or an argument is null.
uint8_t FATFS_LinkDriverEx(const Diskio_drvTypeDef* drv, char* path, uint8_t lun) {
  if (drv == nullptr || path == nullptr) return 1;
  for (uint8_t i = 0; i < FF_VOLUMES; i++) {
    if (g_disk.drv[i] != nullptr) continue;
    g_disk.is_initialized[i] = 0;
    g_disk.drv[i] = drv;
    g_disk.lun[i] = lun;
    g_disk.nbr++;
    path[0] = (char)('0' + i);
    path[1] = ':';
    path[2] = '/';
    path[3] = 0;
    return 0;
  }
  return 1;
}

uint8_t FATFS_LinkDriver(const Diskio_drvTypeDef* drv, char* path) { return FATFS_LinkDriverEx(drv, path, 0); }

uint8_t FATFS_UnLinkDriverEx(char* path, uint8_t lun) {
  (void)lun;
  if (path == nullptr) return 1;
  // The slot number comes from the first character of path, as written by FATFS_LinkDriverEx. The
  // lun argument plays no part.
  int i = path[0] - '0';
  if (i < 0 || i >= FF_VOLUMES || g_disk.drv[i] == nullptr) return 1;
  g_disk.drv[i] = nullptr;
  g_disk.lun[i] = 0;
  g_disk.is_initialized[i] = 0;
  g_disk.nbr--;
  return 0;
}

uint8_t FATFS_UnLinkDriver(char* path) { return FATFS_UnLinkDriverEx(path, 0); }

uint8_t FATFS_GetAttachedDriversNbr(void) { return g_disk.nbr; }

DSTATUS disk_status(BYTE pdrv) {
  if (!drive_ok(pdrv)) return STA_NOINIT;
  return g_disk.drv[pdrv]->disk_status(g_disk.lun[pdrv]);
}

DSTATUS disk_initialize(BYTE pdrv) {
  if (!drive_ok(pdrv)) return STA_NOINIT;
  DSTATUS st = g_disk.drv[pdrv]->disk_initialize(g_disk.lun[pdrv]);
  // A slot counts as initialized only when the driver's status has STA_NOINIT clear.
  g_disk.is_initialized[pdrv] = (st & STA_NOINIT) ? 0 : 1;
  return st;
}

DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count) {
  if (!drive_ok(pdrv)) return RES_NOTRDY;
  return g_disk.drv[pdrv]->disk_read(g_disk.lun[pdrv], buff, sector, count);
}

DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count) {
  if (!drive_ok(pdrv)) return RES_NOTRDY;
  return g_disk.drv[pdrv]->disk_write(g_disk.lun[pdrv], buff, sector, count);
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
  if (!drive_ok(pdrv)) return RES_NOTRDY;
  return g_disk.drv[pdrv]->disk_ioctl(g_disk.lun[pdrv], cmd, buff);
}
