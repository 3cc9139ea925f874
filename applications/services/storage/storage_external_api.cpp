/*
 * Gives client threads a blocking call interface to the storage service. Each call packs its
 * arguments into an SAData on the caller's stack, posts a StorageMessage holding a locked API lock
 * to the service's queue, and waits until the service unlocks it; it then reads the result from an
 * SAReturn. File and directory handles are File records allocated here. Opens retry while the
 * service reports the path as held, waking on close events published over the storage pubsub.
 * Reads and writes are split into chunks whose byte counts fit the 16-bit answer field.
 */
#include "storage_i.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TAG "StorageApi"

namespace {

// The largest value a uint16_t holds. Each read or write request carries its size in 16 bits, and
// the service answers in uint16_value, so a transfer of 70000 bytes goes as 65535 and then 4465.
constexpr uint32_t kChunk = 0xFFFF;

// Trace lines print pointers as their distance from the start of RAM.
uintptr_t ram_offset(const void* p) {
    return (uintptr_t)p - 0x20000000u;
}

// Blocks the calling thread until the service has processed the message and unlocked the lock,
// which is why data and answer may live on the caller's stack. The lock is allocated already
// locked for each call and freed only after the wait returns. A failed put onto the queue stops
// the program through tavo_check.
void storage_send(Storage* storage, StorageCommand command, SAData* data, SAReturn* answer) {
    tavo_check(storage);
    StorageMessage message = {tavo_api_lock_alloc_locked(), command, data, answer};
    tavo_check(tavo_message_queue_put(storage->message_queue, &message, TavoWaitForever) == TavoStatusOk);
    tavo_event_flag_wait(message.lock, TAVO_API_LOCK_EVENT, TavoFlagWaitAny, TavoWaitForever);
    tavo_api_lock_free(message.lock);
}

// Shared by the commands whose only argument is a path; the thread id lets the service resolve
// per-application path aliases for the calling thread.
FS_Error storage_send_path(Storage* storage, StorageCommand command, const char* path) {
    SAData data;
    memset(&data, 0, sizeof(data));
    data.path.path = path;
    data.path.thread_id = tavo_thread_get_current_id();
    SAReturn answer = {};
    storage_send(storage, command, &data, &answer);
    return answer.error_value;
}

// The answer's member depends on the command (a count, a position, a truth value): the caller reads
// the one its command sets, never a member the service left alone.
void storage_send_file(File* file, StorageCommand command, SAReturn* answer) {
    tavo_check(file && file->storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.file.file = file;
    storage_send(file->storage, command, &data, answer);
}

bool storage_send_file_bool(File* file, StorageCommand command) {
    SAReturn answer = {};
    storage_send_file(file, command, &answer);
    return answer.bool_value;
}

// Runs on the publishing service thread and only sets the flag. Any file or directory close wakes
// a waiting opener, even a close on an unrelated path, and the opener then simply tries again.
void storage_close_event(const void* message, void* context) {
    const StorageEvent* event = (const StorageEvent*)message;
    if(event->type == StorageEventTypeFileClose || event->type == StorageEventTypeDirClose) {
        tavo_event_flag_set((TavoEventFlag*)context, StorageEventFlagFileClose);
    }
}

// Sends the open request until it stops failing because another handle holds the path; every close
// on the service wakes the opener for another try.
bool storage_open_waiting(File* file, StorageCommand command, SAData* data) {
    // The subscription is made before the first attempt, so a close that happens between a refused
    // attempt and the wait still leaves the flag set and is not missed.
    TavoEventFlag* closed = tavo_event_flag_alloc();
    TavoPubSubSubscription* subscription = tavo_pubsub_subscribe(file->storage->pubsub, storage_close_event, closed);
    SAReturn answer = {};
    for(;;) {
        file->type = command == StorageCommandFileOpen ? FileTypeOpenFile : FileTypeOpenDir;
        storage_send(file->storage, command, data, &answer);
        // Ends on success or on any error other than FSE_ALREADY_OPEN, such as a bad path or a
        // denied write; the handle's error_id then carries the service's verdict.
        if(answer.bool_value || file->error_id != FSE_ALREADY_OPEN) break;
        tavo_event_flag_wait(closed, StorageEventFlagFileClose, TavoFlagWaitAny, TavoWaitForever);
    }
    tavo_pubsub_unsubscribe(file->storage->pubsub, subscription);
    tavo_event_flag_free(closed);
    return answer.bool_value;
}

// Only one buffer is used: a non-null read_buff selects reading, otherwise write_buff is written.
// Returns the bytes actually moved, which is less than total when the service reports an error or
// moves fewer bytes than asked.
size_t storage_transfer(File* file, uint8_t* read_buff, const uint8_t* write_buff, size_t total) {
    tavo_check(file && file->storage);
    size_t done = 0;
    while(done < total) {
        uint16_t chunk = (uint16_t)((total - done) < kChunk ? (total - done) : kChunk);
        SAData data;
        memset(&data, 0, sizeof(data));
        SAReturn answer = {};
        if(read_buff) {
            data.fread = {file, read_buff + done, chunk};
            storage_send(file->storage, StorageCommandFileRead, &data, &answer);
        } else {
            data.fwrite = {file, write_buff + done, chunk};
            storage_send(file->storage, StorageCommandFileWrite, &data, &answer);
        }
        done += answer.uint16_value;
        // A short chunk ends the loop even without an error, since asking again for the rest would
        // get the same short answer.
        if(file->error_id != FSE_OK || answer.uint16_value < chunk) break;
    }
    return done;
}

} // namespace

File* storage_file_alloc(Storage* storage) {
    tavo_check(storage);
    // Zero-filling leaves file_id at 0, which the service's tracking never assigns. A fresh handle
    // is therefore not found among open entries until an open registers it.
    File* file = (File*)malloc(sizeof(File));
    memset(file, 0, sizeof(*file));
    file->type = FileTypeClosed;
    file->storage = storage;
    TAVO_LOG_T(TAG, "File/Dir %p alloc", (void*)ram_offset(file));
    return file;
}

void storage_file_free(File* file) {
    tavo_check(file);
    // Closing first makes the service drop its tracking entry, which holds this pointer, before
    // the memory is released.
    if(storage_file_is_open(file)) {
        if(storage_file_is_dir(file)) storage_dir_close(file);
        else storage_file_close(file);
    }
    TAVO_LOG_T(TAG, "File/Dir %p free", (void*)ram_offset(file));
    free(file);
}

TavoPubSub* storage_get_pubsub(Storage* storage) {
    tavo_check(storage);
    return storage->pubsub;
}

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    tavo_check(file && file->storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.fopen = {file, path, access_mode, open_mode, tavo_thread_get_current_id()};
    bool result = storage_open_waiting(file, StorageCommandFileOpen, &data);
    TAVO_LOG_T(TAG, "File %p - %p open (%s)", (void*)ram_offset(file), (void*)ram_offset((void*)(uintptr_t)file->file_id), path);
    return result;
}

bool storage_file_close(File* file) {
    SAReturn answer = {};
    storage_send_file(file, StorageCommandFileClose, &answer);
    TAVO_LOG_T(TAG, "File %p - %p closed", (void*)ram_offset(file), (void*)ram_offset((void*)(uintptr_t)file->file_id));
    // Marked closed even when the service reports failure, so storage_file_free will not try to
    // close it again.
    file->type = FileTypeClosed;
    return answer.bool_value;
}

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    return storage_transfer(file, (uint8_t*)buff, NULL, bytes_to_read);
}

size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    return storage_transfer(file, NULL, (const uint8_t*)buff, bytes_to_write);
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    tavo_check(file && file->storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.fseek = {file, offset, from_start};
    SAReturn answer = {};
    storage_send(file->storage, StorageCommandFileSeek, &data, &answer);
    return answer.bool_value;
}

// The service answers 0 for a handle neither storage tracks, so a 0 here is only told apart from
// position 0 by the handle's error_id.
uint64_t storage_file_tell(File* file) {
    SAReturn answer = {};
    storage_send_file(file, StorageCommandFileTell, &answer);
    return answer.uint64_value;
}

bool storage_file_truncate(File* file) {
    return storage_send_file_bool(file, StorageCommandFileTruncate);
}

uint64_t storage_file_size(File* file) {
    SAReturn answer = {};
    storage_send_file(file, StorageCommandFileSize, &answer);
    return answer.uint64_value;
}

bool storage_file_sync(File* file) {
    return storage_send_file_bool(file, StorageCommandFileSync);
}

bool storage_file_eof(File* file) {
    return storage_send_file_bool(file, StorageCommandFileEof);
}

bool storage_dir_open(File* file, const char* path) {
    tavo_check(file && file->storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.dopen = {file, path, tavo_thread_get_current_id()};
    bool result = storage_open_waiting(file, StorageCommandDirOpen, &data);
    TAVO_LOG_T(TAG, "Dir %p - %p open (%s)", (void*)ram_offset(file), (void*)ram_offset((void*)(uintptr_t)file->file_id), path);
    return result;
}

bool storage_dir_close(File* file) {
    SAReturn answer = {};
    storage_send_file(file, StorageCommandDirClose, &answer);
    TAVO_LOG_T(TAG, "Dir %p - %p closed", (void*)ram_offset(file), (void*)ram_offset((void*)(uintptr_t)file->file_id));
    file->type = FileTypeClosed;
    return answer.bool_value;
}

// For a handle neither storage tracks, the service answers false and sets FSE_INVALID_PARAMETER
// without calling the backend.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    tavo_check(file && file->storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.dread = {file, fileinfo, name, name_length};
    SAReturn answer = {};
    storage_send(file->storage, StorageCommandDirRead, &data, &answer);
    return answer.bool_value;
}

bool storage_dir_rewind(File* file) {
    return storage_send_file_bool(file, StorageCommandDirRewind);
}

// The value is the last-change time the service keeps for the path's whole storage, not a per-file
// time. A null timestamp leaves only the error to report.
FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp) {
    SAData data;
    memset(&data, 0, sizeof(data));
    data.ctimestamp = {path, timestamp, tavo_thread_get_current_id()};
    SAReturn answer = {};
    storage_send(storage, StorageCommandCommonTimestamp, &data, &answer);
    return answer.error_value;
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cstat = {path, fileinfo, tavo_thread_get_current_id()};
    SAReturn answer = {};
    storage_send(storage, StorageCommandCommonStat, &data, &answer);
    return answer.error_value;
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonRemove, path);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonMkDir, path);
}

FS_Error storage_common_fs_info(
    Storage* storage,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only) {
    // The service checks the read-only pointer and writes through it unconditionally, so a local
    // receives the flag when the caller passes null.
    bool read_only = false;
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cfsinfo = {fs_path, total_space, free_space, is_read_only ? is_read_only : &read_only,
                    tavo_thread_get_current_id()};
    SAReturn answer = {};
    storage_send(storage, StorageCommandCommonFSInfo, &data, &answer);
    return answer.error_value;
}

// The service rewrites path in place. It replaces an application alias prefix with the caller's
// own directory on the main storage and creates that directory if it is missing.
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, TavoString* path) {
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cresolvepath = {path, tavo_thread_get_current_id()};
    SAReturn answer = {};
    storage_send(storage, StorageCommandCommonResolvePath, &data, &answer);
}

// With check_subdir false, this asks whether both paths name the same place. With true, it asks
// whether the second lies inside the first, and the service compares only as many characters as
// the first path has after a slash is appended.
static bool storage_equivalent(Storage* storage, const char* path1, const char* path2, bool check_subdir) {
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cequivpath = {path1, path2, check_subdir, tavo_thread_get_current_id()};
    SAReturn answer = {};
    storage_send(storage, StorageCommandCommonEquivalentPath, &data, &answer);
    return answer.bool_value;
}

bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2) {
    return storage_equivalent(storage, path1, path2, false);
}

bool storage_common_is_subdir(Storage* storage, const char* parent, const char* child) {
    return storage_equivalent(storage, parent, child, true);
}

FS_Error storage_sd_format(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDFormat, path);
}

// The service refuses this unless the path resolves to exactly "/", and it refuses it if either
// storage is read-only.
FS_Error storage_sd_make_filesystem(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDMakePartitions, path);
}

FS_Error storage_sd_unmount(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDUnmount, path);
}

FS_Error storage_sd_mount(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDMount, path);
}

FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info) {
    SAData data;
    memset(&data, 0, sizeof(data));
    data.sdinfo = {path, info, tavo_thread_get_current_id()};
    SAReturn answer = {};
    storage_send(storage, StorageCommandSDInfo, &data, &answer);
    return answer.error_value;
}

// Reports FSE_OK only when the path names a storage whose status is OK; no backend call is made.
FS_Error storage_sd_status(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDStatus, path);
}

// Applies to the backup storage only. While the flag is set, write opens, writes, truncates,
// syncs, removals, new directories, format, mount and unmount there are answered FSE_DENIED.
void storage_backup_set_readonly(Storage* storage, bool readonly) {
    SAData data;
    memset(&data, 0, sizeof(data));
    data.readonly.readonly = readonly;
    SAReturn answer = {};
    storage_send(storage, StorageCommandBackupReadOnly, &data, &answer);
}
