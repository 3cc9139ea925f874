#pragma once
#include "storage_i.h"

// Handles one request and signals its lock.
void storage_process_message(Storage* app, StorageMessage* message);
// Rewrites "/data" and "/assets" for the application of `thread_id`; may create its data folder.
void storage_process_alias(Storage* app, TavoString* path, TavoThreadId thread_id, bool create_folders);
StorageType storage_get_type_by_path(TavoString* path);
// The space of a storage as CommonFSInfo answers it (also used at start-up).
FS_Error storage_process_common_fs_info(Storage* app, const char* fs_path, uint64_t* total_space,
                                        uint64_t* free_space, bool* is_read_only, TavoThreadId thread_id);
