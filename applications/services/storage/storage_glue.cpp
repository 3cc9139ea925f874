/*
 * Keeps each storage's bookkeeping for the service thread: its status, the time of its last
 * change, its read-only flag and a singly linked list of open handles. Opening pushes an entry
 * that stamps the handle with a fresh file_id and copies its resolved path; closing pops the entry
 * by that id. Lookups match on file_id, so a handle is recognised only while its entry is on the
 * list. Backend state for the handle is attached to the entry as file_data.
 */
#include "storage_glue.h"

#include "tavo_hal_rtc.h"

#include "tavo/core/check.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Identities of tracking entries: unique for the run, never 0 (a handle's "not opened yet").
uint32_t storage_next_file_id = 0;

StorageFile* storage_find(const File* file, StorageData* storage) {
    for(StorageFile* entry = storage->files.head; entry; entry = entry->next) {
        if(entry->file->file_id == file->file_id) return entry;
    }
    return NULL;
}

} // namespace

void storage_data_init(StorageData* storage) {
    storage->data = NULL;
    storage->status = StorageStatusNotReady;
    storage->files.head = NULL;
}

StorageStatus storage_data_status(StorageData* storage) {
    return storage->status;
}

const char* storage_data_status_text(StorageData* storage) {
    switch(storage->status) {
    case StorageStatusOK: return "ok";
    case StorageStatusNotReady: return "not ready";
    case StorageStatusNotMounted: return "not mounted";
    case StorageStatusNoFS: return "no filesystem";
    case StorageStatusNotAccessible: return "not accessible";
    case StorageStatusErrorInternal: return "internal";
    default: return "unknown";
    }
}

void storage_data_timestamp(StorageData* storage) {
    // Records the RTC time of a change; storage_data_get_timestamp hands it back for the whole
    // storage.
    storage->timestamp = tavo_hal_rtc_get_timestamp();
}

uint32_t storage_data_get_timestamp(StorageData* storage) {
    return storage->timestamp;
}

void storage_set_read_only(StorageData* storage, bool read_only) {
    storage->read_only = read_only;
}

bool storage_is_read_only(StorageData* storage) {
    return storage->read_only;
}

void storage_push_storage_file(File* file, TavoString* path, FS_AccessMode access_mode, StorageData* storage) {
    StorageFile* entry = (StorageFile*)malloc(sizeof(StorageFile));
    memset(entry, 0, sizeof(*entry));
    // Skips 0 on wrap-around so that 0 keeps meaning a handle never opened.
    if(++storage_next_file_id == 0) ++storage_next_file_id;
    file->file_id = storage_next_file_id;
    entry->file = file;
    // The path is copied because the caller passes the service's scratch string, which is reset
    // after each message.
    entry->path = tavo_string_alloc_set_str(tavo_string_get_cstr(path));
    entry->access_mode = access_mode;
    entry->next = storage->files.head;
    storage->files.head = entry;
}

bool storage_pop_storage_file(File* file, StorageData* storage) {
    // Walks the link pointers rather than the entries, so unlinking the head and unlinking an
    // inner entry take the same code.
    for(StorageFile** link = &storage->files.head; *link; link = &(*link)->next) {
        StorageFile* entry = *link;
        if(entry->file->file_id != file->file_id) continue;
        *link = entry->next;
        tavo_string_free(entry->path);
        free(entry);
        return true;
    }
    return false;
}

bool storage_has_file(const File* file, StorageData* storage) {
    return file->file_id != 0 && storage_find(file, storage) != NULL;
}

bool storage_path_already_open(TavoString* path, FS_AccessMode access_mode, StorageData* storage) {
    for(StorageFile* entry = storage->files.head; entry; entry = entry->next) {
        if(tavo_string_cmp(entry->path, path) != 0) continue;
        // Only two reads may share a path. A read beside an open read passes. A write, a directory
        // open or a removal (mode 0) is refused beside any entry, and any request is refused
        // beside a write or directory entry.
        if(!(entry->access_mode == FSAM_READ && access_mode == FSAM_READ)) return true;
    }
    return false;
}

// A handle without an entry stops the program through tavo_check.
void storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage) {
    StorageFile* entry = storage_find(file, storage);
    tavo_check(entry);
    entry->file_data = file_data;
}

void* storage_get_storage_file_data(const File* file, StorageData* storage) {
    StorageFile* entry = storage_find(file, storage);
    tavo_check(entry);
    return entry->file_data;
}
