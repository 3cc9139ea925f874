/*
 * Registers the card's block driver with FatFs; a failed link fails tavo_check.
 */
#include "fatfs.h"

#include "user_diskio.h"

#include "ff_gen_drv.h"
#include "tavo/core/check.h"

void fatfs_init(char* path, size_t logical_unit_number) {
    tavo_check(FATFS_LinkDriverEx(&sd_fatfs_driver, path, (uint8_t)logical_unit_number) == 0);
}
