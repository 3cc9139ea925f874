// A block driver for host programs: each LUN is backed by an image file or a memory buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ff_gen_drv.h"

constexpr uint8_t kFatImageDiskLuns = 4;

extern const Diskio_drvTypeDef fat_image_disk_driver;

// Opens PATH as the medium of LUN (read-write unless READ_ONLY). False when it cannot be opened.
bool fat_image_disk_open(uint8_t lun, const char* path, bool read_only);
// Uses SIZE bytes at DATA (a multiple of 512 is not required: a partial last sector reads as an error).
void fat_image_disk_use_memory(uint8_t lun, uint8_t* data, size_t size, bool read_only);
void fat_image_disk_close(uint8_t lun);
// From SECTOR on, every read and write of LUN fails while the medium keeps its size (worn-out or
// unreadable blocks); until the medium is closed or replaced.
void fat_image_disk_fail_from(uint8_t lun, uint64_t sector);
// Total sectors moved through LUN since it was opened.
uint64_t fat_image_disk_sectors_read(uint8_t lun);
uint64_t fat_image_disk_sectors_written(uint8_t lun);
