#pragma once
// The storage API: every file and directory access of the system. Each call is one request to the
// storage service (record "storage") and blocks its thread until the service has answered.
#include "filesystem_api_defines.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_STORAGE "storage"

#define STORAGE_EXT_PATH_PREFIX "/ext"
#define STORAGE_BKP_PATH_PREFIX "/bkp"
#define STORAGE_APP_DATA_PATH_PREFIX "/data"
#define STORAGE_APP_ASSETS_PATH_PREFIX "/assets"

typedef struct Storage Storage;
typedef struct TavoString TavoString;
typedef struct TavoPubSub TavoPubSub;

typedef enum : uint8_t {
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
} StorageEventType;

typedef struct {
    StorageEventType type;
} StorageEvent;

// Bit set on an opener's private flag when any file or directory is closed.
#define StorageEventFlagFileClose (1U << 0)

typedef enum : uint8_t {
    FST_UNKNOWN = 0,
    FST_FAT12 = 1,
    FST_FAT16 = 2,
    FST_FAT32 = 3,
    FST_EXFAT = 4,
} SDFsType;

typedef struct {
    SDFsType fs_type;
    uint32_t kb_total;
    uint32_t kb_free;
    uint16_t cluster_size; // sectors per cluster
    uint16_t sector_size; // bytes
    char label[34];
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} SDInfo;

// Handles (no request is sent).
File* storage_file_alloc(Storage* storage);
// Closes the handle first when it is open.
void storage_file_free(File* file);
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);
const char* storage_error_get_desc(FS_Error error_id);
TavoPubSub* storage_get_pubsub(Storage* storage);

// Files. A failed open still leaves the handle marked open until it is closed or freed.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool storage_file_close(File* file);
size_t storage_file_read(File* file, void* buff, size_t bytes_to_read);
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write);
// `from_start` false seeks relative to the current position.
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
// Cuts the file at the current position.
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_sync(File* file);
bool storage_file_eof(File* file);

// Directories, read through the same handle.
bool storage_dir_open(File* file, const char* path);
bool storage_dir_close(File* file);
// False at the end of the directory (error FSE_NOT_EXIST) or on error; `name` is truncated to
// name_length - 1 characters and terminated.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
bool storage_dir_rewind(File* file);

// Paths.
FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp);
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
// Removes a file or an empty directory.
FS_Error storage_common_remove(Storage* storage, const char* path);
// Creates one directory level.
FS_Error storage_common_mkdir(Storage* storage, const char* path);
FS_Error storage_common_fs_info(
    Storage* storage,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only);
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, TavoString* path);
bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2);
bool storage_common_is_subdir(Storage* storage, const char* parent, const char* child);

// True when the path exists and is not a directory.
bool storage_file_exists(Storage* storage, const char* path);
// True when the directory was made or already exists.
bool storage_simply_mkdir(Storage* storage, const char* path);
// The first of name, name1, name2... (without the extension) that does not exist in `dirname`.
void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    TavoString* nextfilename,
    uint8_t max_len);

// Card.
FS_Error storage_sd_format(Storage* storage, const char* path);
FS_Error storage_sd_make_filesystem(Storage* storage, const char* path);
FS_Error storage_sd_unmount(Storage* storage, const char* path);
FS_Error storage_sd_mount(Storage* storage, const char* path);
FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info);
FS_Error storage_sd_status(Storage* storage, const char* path);
void storage_backup_set_readonly(Storage* storage, bool readonly);

#ifdef __cplusplus
}
#endif
