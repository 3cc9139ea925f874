#pragma once
// FatFs volumes of the storage card: both storages reach the one card through the SD/MMC block driver.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registers the block driver as the next volume and writes its volume text ("N:/") into `path`
// (4 bytes). The volume number is the order of registration.
void fatfs_init(char* path, size_t logical_unit_number);

#ifdef __cplusplus
}
#endif
