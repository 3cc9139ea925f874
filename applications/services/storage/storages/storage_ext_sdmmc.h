#pragma once
// The card backend of both storages: FatFs over the SD/MMC host driver, the backup storage on the
// first MBR partition ("0:/") and the main storage on the second ("1:/").
#include "../storage_i.h"

#include <stddef.h>

void storage_ext_init(StorageData* storage, size_t logical_unit_number);
FS_Error storage_ext_init_bsp(void);
FS_Error storage_ext_mount(StorageData* storage);
FS_Error storage_ext_unmount(StorageData* storage);
// Writes the card layout: 256 MiB backup partition and the rest, both exFAT.
FS_Error storage_ext_mk_partititons(void);
// FatFs result to FS_Error.
FS_Error storage_ext_parse_error(int fatfs_result);
