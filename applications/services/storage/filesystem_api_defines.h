#pragma once
// Types shared by every storage client and by the storage service: access and open modes, errors,
// file information and the file/directory handle.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    FSAM_READ = 1,
    FSAM_WRITE = 2,
    FSAM_READ_WRITE = 3,
} FS_AccessMode;

// One value per open; the values are distinct bits.
typedef enum : uint8_t {
    FSOM_OPEN_EXISTING = 1, // fail if the file does not exist
    FSOM_OPEN_ALWAYS = 2, // open, create if missing
    FSOM_OPEN_APPEND = 4, // as open-always, position at the end
    FSOM_CREATE_NEW = 8, // create, fail if it exists
    FSOM_CREATE_ALWAYS = 16, // create, truncating an existing file
} FS_OpenMode;

typedef enum : uint8_t {
    FSE_OK = 0,
    FSE_NOT_READY = 1,
    FSE_EXIST = 2,
    FSE_NOT_EXIST = 3,
    FSE_INVALID_PARAMETER = 4,
    FSE_DENIED = 5,
    FSE_INVALID_NAME = 6,
    FSE_INTERNAL = 7,
    FSE_NOT_IMPLEMENTED = 8,
    FSE_ALREADY_OPEN = 9,
} FS_Error;

typedef enum : uint8_t {
    FSF_DIRECTORY = 1,
} FS_Flags;

typedef struct {
    uint8_t flags;
    uint64_t size;
} FileInfo;

// The fixed description text of an error ("unknown error" for values outside the table).
const char* filesystem_api_error_get_desc(FS_Error error_id);

// The directory bit of `fileinfo`; a null pointer is a fatal check.
bool file_info_is_dir(const FileInfo* fileinfo);

typedef enum : uint8_t {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

// A file or directory handle, owned by the caller (storage_file_alloc/storage_file_free).
typedef struct File File;

#ifdef __cplusplus
}
#endif
