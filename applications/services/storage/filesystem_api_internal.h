/*
 * Lays out a File handle and the operation tables a storage backend fills in. A File carries its
 * type, its last error and its owning Storage, and the same handle serves both file and directory
 * operations, told apart by its type. FS_Api groups a backend's file, directory, path-level and
 * volume tables. Every entry except equivalent_path takes an opaque ctx, the backend's own state.
 * The pointers are const members, so a table's entries are set only where the table is defined.
 */
#pragma once
// Handle internals and the backend operation table (FS_Api) that a storage implements.
#include "filesystem_api_defines.h"
#include "storage.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct File {
    uint32_t file_id; // the service's tracking entry; 0 until the first open
    // Closed, open file or open directory; storage_file_is_open and storage_file_is_dir read only
    // this field.
    FileType type;
    // The last FS_Error, which storage_file_get_error hands back to the caller.
    FS_Error error_id;
    int32_t internal_error_id;
    Storage* storage;
};

typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
    bool (*const close)(void* ctx, File* file);
    uint32_t (*const read)(void* ctx, File* file, void* buff, uint32_t bytes_to_read);
    uint32_t (*const write)(void* ctx, File* file, const void* buff, uint32_t bytes_to_write);
    // The seek offset is 32-bit, while tell and size report 64-bit positions.
    bool (*const seek)(void* ctx, File* file, uint32_t offset, bool from_start);
    uint64_t (*const tell)(void* ctx, File* file);
    bool (*const truncate)(void* ctx, File* file);
    uint64_t (*const size)(void* ctx, File* file);
    bool (*const sync)(void* ctx, File* file);
    bool (*const eof)(void* ctx, File* file);
} FS_File_Api;

typedef struct {
    bool (*const open)(void* ctx, File* file, const char* path);
    bool (*const close)(void* ctx, File* file);
    bool (*const read)(void* ctx, File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
    bool (*const rewind)(void* ctx, File* file);
} FS_Dir_Api;

typedef struct {
    FS_Error (*const stat)(void* ctx, const char* path, FileInfo* fileinfo);
    FS_Error (*const remove)(void* ctx, const char* path);
    FS_Error (*const mkdir)(void* ctx, const char* path);
    FS_Error (*const fs_info)(void* ctx, const char* fs_path, uint64_t* total_space, uint64_t* free_space);
    bool (*const equivalent_path)(const char* path1, const char* path2);
} FS_Common_Api;

typedef struct {
    FS_Error (*const mount)(void* ctx);
    FS_Error (*const unmount)(void* ctx);
    FS_Error (*const format)(void* ctx);
    FS_Error (*const info)(void* ctx, SDInfo* info);
    const char* (*const prefix)(void* ctx);
} FS_Storage_Api;

typedef struct {
    const FS_File_Api file;
    const FS_Dir_Api dir;
    const FS_Common_Api common;
    const FS_Storage_Api storage;
} FS_Api;

#ifdef __cplusplus
}
#endif
