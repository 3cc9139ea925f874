#pragma once
// Per-storage state: status and its texts, the time of the last change, the read-only flag and the
// list of open files and directories.
#include "storage_i.h"

void storage_data_init(StorageData* storage);
StorageStatus storage_data_status(StorageData* storage);
const char* storage_data_status_text(StorageData* storage);
void storage_data_timestamp(StorageData* storage);
uint32_t storage_data_get_timestamp(StorageData* storage);
void storage_set_read_only(StorageData* storage, bool read_only);
bool storage_is_read_only(StorageData* storage);

void storage_push_storage_file(File* file, TavoString* path, FS_AccessMode access_mode, StorageData* storage);
bool storage_pop_storage_file(File* file, StorageData* storage);
bool storage_has_file(const File* file, StorageData* storage);
bool storage_path_already_open(TavoString* path, FS_AccessMode access_mode, StorageData* storage);
void storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage);
void* storage_get_storage_file_data(const File* file, StorageData* storage);
