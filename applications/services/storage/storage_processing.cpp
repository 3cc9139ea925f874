/*
 * Executes storage requests on the service thread. storage_process_message dispatches each
 * command, fills the caller's SAReturn and unlocks the message lock last, which releases the
 * waiting client. Paths go through alias rewriting into the scratch string path_aliased, are
 * matched to the backup or main storage by their first four characters, and are rewritten for the
 * backend by swapping that prefix for the backend's own. Handle commands find their storage by
 * searching both storages' open-handle lists. Changes are refused on a read-only storage and stamp
 * the storage's change time.
 */
#include "storage_processing.h"

#include "storage_glue.h"
#include "storages/storage_ext_sdmmc.h"

#include "tavo/core/check.h"

#include <string.h>

namespace {

#define FS_CALL(storage, fn) ((storage)->fs_api->fn)

StorageData* get_storage_by_file(Storage* app, File* file) {
    for(size_t i = 0; i < ST_MAX; ++i) {
        if(storage_has_file(file, &app->storage[i])) return &app->storage[i];
    }
    return NULL;
}

// Returns FSE_INVALID_NAME for a path of no storage and FSE_NOT_READY for a storage whose status
// is not OK; *storage is left untouched on either error.
FS_Error storage_get_data(Storage* app, TavoString* path, StorageData** storage) {
    StorageType type = storage_get_type_by_path(path);
    if(type == ST_MAX) return FSE_INVALID_NAME;
    if(app->storage[type].status != StorageStatusOK) return FSE_NOT_READY;
    *storage = &app->storage[type];
    return FSE_OK;
}

// Replaces the four-character storage prefix with the backend's prefix, so "/ext/a.txt" becomes
// the backend prefix followed by "/a.txt". The storage's index in app->storage gives its type. The
// result points into path_storage and is valid only until that string changes.
const char* cstr_storage_path(Storage* app, StorageData* storage, TavoString* path) {
    StorageType type = (StorageType)(storage - app->storage);
    if(type != ST_BKP && type != ST_EXT) tavo_crash("Invalid storage type");
    tavo_string_set_str(app->path_storage, FS_CALL(storage, storage.prefix)(storage));
    const char* p = tavo_string_get_cstr(path);
    size_t skip = strlen(p) < 4 ? strlen(p) : 4;
    tavo_string_cat_str(app->path_storage, p + skip);
    return tavo_string_get_cstr(app->path_storage);
}

// Takes the request's path through alias rewriting into path_aliased and selects its storage.
FS_Error select_path(Storage* app, const char* path, TavoThreadId thread_id, bool create, StorageData** storage) {
    tavo_string_set_str(app->path_aliased, path);
    storage_process_alias(app, app->path_aliased, thread_id, create);
    return storage_get_data(app, app->path_aliased, storage);
}

void set_handle_error(File* file, FS_Error error) {
    file->error_id = error;
    file->internal_error_id = 0;
}

void publish(Storage* app, StorageEventType type) {
    StorageEvent event = {type};
    tavo_pubsub_publish(app->pubsub, &event);
}

// Checks run in this order: resolvable path, conflict with an open entry, then write permission on
// a read-only storage. Each refusal stores its error on the handle and skips the backend. The
// entry is pushed, giving the handle its file_id, before the backend open runs.
bool file_open(Storage* app, SADataFOpen* d) {
    StorageData* storage = NULL;
    FS_Error error = select_path(app, d->path, d->thread_id, true, &storage);
    if(error != FSE_OK) {
        set_handle_error(d->file, error);
        return false;
    }
    if(storage_path_already_open(app->path_aliased, d->access_mode, storage)) {
        set_handle_error(d->file, FSE_ALREADY_OPEN);
        return false;
    }
    if(d->access_mode & FSAM_WRITE) {
        if(storage->read_only) {
            set_handle_error(d->file, FSE_DENIED);
            return false;
        }
        // Stamped when the open is accepted and before the backend call, so even a write open that
        // then fails at the backend counts as a change.
        storage_data_timestamp(storage);
    }
    storage_push_storage_file(d->file, app->path_aliased, d->access_mode, storage);
    const char* backend_path = cstr_storage_path(app, storage, app->path_aliased);
    return FS_CALL(storage, file.open)(storage, d->file, backend_path, d->access_mode, d->open_mode);
}

bool dir_open(Storage* app, SADataDOpen* d) {
    StorageData* storage = NULL;
    FS_Error error = select_path(app, d->path, d->thread_id, true, &storage);
    if(error != FSE_OK) {
        set_handle_error(d->file, error);
        return false;
    }
    // Mode 0 makes any open entry at the same path a conflict, reads included.
    if(storage_path_already_open(app->path_aliased, (FS_AccessMode)0, storage)) {
        set_handle_error(d->file, FSE_ALREADY_OPEN);
        return false;
    }
    storage_push_storage_file(d->file, app->path_aliased, (FS_AccessMode)0, storage);
    return FS_CALL(storage, dir.open)(storage, d->file, cstr_storage_path(app, storage, app->path_aliased));
}

// Finds the handle's storage; an untracked handle gets FSE_INVALID_PARAMETER.
StorageData* handle_storage(Storage* app, File* file) {
    StorageData* storage = get_storage_by_file(app, file);
    if(!storage) set_handle_error(file, FSE_INVALID_PARAMETER);
    return storage;
}

bool denied_if_read_only(StorageData* storage, File* file) {
    if(!storage->read_only) return false;
    set_handle_error(file, FSE_DENIED);
    return true;
}

// Only mkdir lets alias resolution create the application folders. Removal checks open handles
// before read-only, so a path that is both open and on a read-only storage reports
// FSE_ALREADY_OPEN.
FS_Error path_command(Storage* app, StorageCommand command, SADataPath* d) {
    StorageData* storage = NULL;
    FS_Error error = select_path(app, d->path, d->thread_id, command == StorageCommandCommonMkDir, &storage);
    if(error != FSE_OK) return error;
    const char* backend_path;
    switch(command) {
    case StorageCommandCommonRemove:
        if(storage_path_already_open(app->path_aliased, (FS_AccessMode)0, storage)) return FSE_ALREADY_OPEN;
        if(storage->read_only) return FSE_DENIED;
        storage_data_timestamp(storage);
        backend_path = cstr_storage_path(app, storage, app->path_aliased);
        return FS_CALL(storage, common.remove)(storage, backend_path);
    case StorageCommandCommonMkDir:
        if(storage->read_only) return FSE_DENIED;
        storage_data_timestamp(storage);
        backend_path = cstr_storage_path(app, storage, app->path_aliased);
        return FS_CALL(storage, common.mkdir)(storage, backend_path);
    case StorageCommandSDFormat:
    case StorageCommandSDUnmount:
    case StorageCommandSDMount:
        if(storage->read_only) return FSE_DENIED;
        error = command == StorageCommandSDFormat  ? FS_CALL(storage, storage.format)(storage) :
                command == StorageCommandSDUnmount ? FS_CALL(storage, storage.unmount)(storage) :
                                                     FS_CALL(storage, storage.mount)(storage);
        // The change time is stamped after format, unmount or mount whether or not the call
        // succeeded.
        storage_data_timestamp(storage);
        return error;
    default:
        return FSE_NOT_IMPLEMENTED;
    }
}

FS_Error make_partitions(Storage* app, SADataPath* d) {
    tavo_string_set_str(app->path_aliased, d->path);
    storage_process_alias(app, app->path_aliased, d->thread_id, false);
    // Only a path that resolves to exactly "/" is accepted; "/ext" or any other path returns
    // FSE_INVALID_NAME.
    if(tavo_string_cmp_str(app->path_aliased, "/") != 0) return FSE_INVALID_NAME;
    if(app->storage[ST_BKP].read_only || app->storage[ST_EXT].read_only) return FSE_DENIED;
    FS_Error error = storage_ext_mk_partititons();
    // Both storages are stamped even when partitioning failed.
    storage_data_timestamp(&app->storage[ST_BKP]);
    storage_data_timestamp(&app->storage[ST_EXT]);
    return error;
}

// Removes every trailing slash, so "/ext//" becomes "/ext" and "/" becomes empty.
void strip_trailing_slashes(TavoString* s) {
    while(tavo_string_size(s) > 0 && tavo_string_get_char(s, tavo_string_size(s) - 1) == '/') {
        tavo_string_left(s, tavo_string_size(s) - 1);
    }
}

// Trailing slashes are stripped before alias rewriting. For a subdir check, one slash is then
// appended to each path and the second is cut to the first's length. Parent "/ext/a" and child
// "/ext/a/b" become "/ext/a/" and "/ext/a/", which are equal; child "/ext/ab" becomes "/ext/ab"
// against "/ext/a/", which is not. Paths on different or non-OK storages are never equivalent.
bool equivalent_path(Storage* app, SADataCEquivPath* d) {
    TavoString* p1 = tavo_string_alloc_set_str(d->path1);
    TavoString* p2 = tavo_string_alloc_set_str(d->path2);
    strip_trailing_slashes(p1);
    strip_trailing_slashes(p2);
    storage_process_alias(app, p1, d->thread_id, false);
    storage_process_alias(app, p2, d->thread_id, false);
    if(d->check_subdir) {
        tavo_string_push_back(p1, '/');
        tavo_string_push_back(p2, '/');
        if(tavo_string_size(p2) > tavo_string_size(p1)) tavo_string_left(p2, tavo_string_size(p1));
    }
    bool result = false;
    StorageType t1 = storage_get_type_by_path(p1), t2 = storage_get_type_by_path(p2);
    if(t1 == t2 && t1 != ST_MAX && app->storage[t1].status == StorageStatusOK) {
        StorageData* storage = &app->storage[t1];
        result = FS_CALL(storage, common.equivalent_path)(tavo_string_get_cstr(p1), tavo_string_get_cstr(p2));
    }
    tavo_string_free(p1);
    tavo_string_free(p2);
    return result;
}

} // namespace

// Accepts only a path equal to a four-character storage prefix or continuing with '/': "/ext" and
// "/ext/x" map to ST_EXT, while "/extra" and "/ex" map to ST_MAX.
StorageType storage_get_type_by_path(TavoString* path) {
    const char* p = tavo_string_get_cstr(path);
    size_t length = strlen(p);
    if(length > 4 && p[4] != '/') return ST_MAX;
    if(length >= 4 && memcmp(p, STORAGE_EXT_PATH_PREFIX, 4) == 0) return ST_EXT;
    if(length >= 4 && memcmp(p, STORAGE_BKP_PATH_PREFIX, 4) == 0) return ST_BKP;
    return ST_MAX;
}

// Rewrites only the two application prefixes, each into a directory named after the calling
// thread's app id on the main storage; other paths pass unchanged.
void storage_process_alias(Storage* app, TavoString* path, TavoThreadId thread_id, bool create_folders) {
    const char* appid = tavo_thread_get_appid(thread_id);
    if(tavo_string_start_with_str(path, STORAGE_APP_DATA_PATH_PREFIX)) {
        TavoString* app_dir = tavo_string_alloc_printf("/ext/apps_data/%s", appid);
        tavo_string_replace_at(path, 0, strlen(STORAGE_APP_DATA_PATH_PREFIX), tavo_string_get_cstr(app_dir));
        if(create_folders) {
            StorageData* storage = &app->storage[ST_EXT];
            // The scratch strings belong to the request under way, so the folder paths are built apart.
            TavoString* backend = tavo_string_alloc();
            if(storage->status == StorageStatusOK) {
                const char* prefix = FS_CALL(storage, storage.prefix)(storage);
                // The + 4 skips the leading "/ext" of app_dir, leaving "/apps_data/" plus the app
                // id after the backend prefix.
                tavo_string_printf(backend, "%s%s", prefix, tavo_string_get_cstr(app_dir) + 4);
                // Creation is attempted only when the app directory fails to stat. The parent is
                // made first and both mkdir results are ignored, so an already existing parent
                // does not stop the second call.
                if(FS_CALL(storage, common.stat)(storage, tavo_string_get_cstr(backend), NULL) != FSE_OK) {
                    tavo_string_printf(backend, "%s/apps_data", prefix);
                    FS_CALL(storage, common.mkdir)(storage, tavo_string_get_cstr(backend));
                    tavo_string_printf(backend, "%s%s", prefix, tavo_string_get_cstr(app_dir) + 4);
                    FS_CALL(storage, common.mkdir)(storage, tavo_string_get_cstr(backend));
                }
            }
            tavo_string_free(backend);
        }
        tavo_string_free(app_dir);
    } else if(tavo_string_start_with_str(path, STORAGE_APP_ASSETS_PATH_PREFIX)) {
        TavoString* app_dir = tavo_string_alloc_printf("/ext/apps_assets/%s", appid);
        tavo_string_replace_at(path, 0, strlen(STORAGE_APP_ASSETS_PATH_PREFIX), tavo_string_get_cstr(app_dir));
        tavo_string_free(app_dir);
    }
}

FS_Error storage_process_common_fs_info(Storage* app, const char* fs_path, uint64_t* total_space,
                                        uint64_t* free_space, bool* is_read_only, TavoThreadId thread_id) {
    StorageData* storage = NULL;
    FS_Error error = select_path(app, fs_path, thread_id, false, &storage);
    if(error != FSE_OK) return error;
    // A null flag stops the program; the client wrapper always supplies a pointer.
    tavo_check(is_read_only);
    *is_read_only = storage->read_only;
    return FS_CALL(storage, common.fs_info)(storage, cstr_storage_path(app, storage, app->path_aliased), total_space,
                                            free_space);
}

void storage_process_message(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    SAReturn* answer = message->return_data;
    StorageData* storage = NULL;
    switch(message->command) {
    case StorageCommandFileOpen:
        answer->bool_value = file_open(app, &data->fopen);
        break;
    case StorageCommandFileClose:
        // The backend's close result is returned, but the entry is popped and a close event
        // published either way, which wakes any opener waiting on a held path.
        if((storage = handle_storage(app, data->file.file))) {
            answer->bool_value = FS_CALL(storage, file.close)(storage, data->file.file);
            storage_pop_storage_file(data->file.file, storage);
            publish(app, StorageEventTypeFileClose);
        } else {
            answer->bool_value = false;
        }
        break;
    case StorageCommandFileRead:
        // The default is written first, so a handle neither storage tracks gets 0 without a
        // backend call.
        answer->uint16_value = 0;
        if((storage = handle_storage(app, data->fread.file))) {
            answer->uint16_value = (uint16_t)FS_CALL(storage, file.read)(storage, data->fread.file, data->fread.buff,
                                                                         data->fread.bytes_to_read);
        }
        break;
    case StorageCommandFileWrite:
        answer->uint16_value = 0;
        // The lookup comes first, so an untracked handle reports FSE_INVALID_PARAMETER and a
        // read-only storage reports FSE_DENIED; the time is stamped before the backend write.
        if((storage = handle_storage(app, data->fwrite.file)) && !denied_if_read_only(storage, data->fwrite.file)) {
            storage_data_timestamp(storage);
            answer->uint16_value = (uint16_t)FS_CALL(storage, file.write)(storage, data->fwrite.file,
                                                                          data->fwrite.buff, data->fwrite.bytes_to_write);
        }
        break;
    case StorageCommandFileSeek:
        answer->bool_value = false;
        if((storage = handle_storage(app, data->fseek.file))) {
            answer->bool_value =
                FS_CALL(storage, file.seek)(storage, data->fseek.file, data->fseek.offset, data->fseek.from_start);
        }
        break;
    case StorageCommandFileTell:
    case StorageCommandFileSize:
        answer->uint64_value = 0;
        if((storage = handle_storage(app, data->file.file))) {
            answer->uint64_value = message->command == StorageCommandFileTell ?
                                       FS_CALL(storage, file.tell)(storage, data->file.file) :
                                       FS_CALL(storage, file.size)(storage, data->file.file);
        }
        break;
    case StorageCommandFileEof:
        answer->bool_value = false;
        if((storage = handle_storage(app, data->file.file))) {
            answer->bool_value = FS_CALL(storage, file.eof)(storage, data->file.file);
        }
        break;
    case StorageCommandFileTruncate:
    case StorageCommandFileSync:
        answer->bool_value = false;
        if((storage = handle_storage(app, data->file.file)) && !denied_if_read_only(storage, data->file.file)) {
            storage_data_timestamp(storage);
            answer->bool_value = message->command == StorageCommandFileTruncate ?
                                     FS_CALL(storage, file.truncate)(storage, data->file.file) :
                                     FS_CALL(storage, file.sync)(storage, data->file.file);
        }
        break;
    case StorageCommandDirOpen:
        answer->bool_value = dir_open(app, &data->dopen);
        break;
    case StorageCommandDirClose:
        if((storage = handle_storage(app, data->file.file))) {
            answer->bool_value = FS_CALL(storage, dir.close)(storage, data->file.file);
            storage_pop_storage_file(data->file.file, storage);
            publish(app, StorageEventTypeDirClose);
        } else {
            answer->bool_value = false;
        }
        break;
    case StorageCommandDirRead:
        answer->bool_value = false;
        if((storage = handle_storage(app, data->dread.file))) {
            answer->bool_value = FS_CALL(storage, dir.read)(storage, data->dread.file, data->dread.fileinfo,
                                                            data->dread.name, data->dread.name_length);
        }
        break;
    case StorageCommandDirRewind:
        answer->bool_value = false;
        if((storage = handle_storage(app, data->file.file))) {
            answer->bool_value = FS_CALL(storage, dir.rewind)(storage, data->file.file);
        }
        break;
    case StorageCommandCommonTimestamp: {
        FS_Error error = select_path(app, data->ctimestamp.path, data->ctimestamp.thread_id, false, &storage);
        // Reports the storage's last-change time, not the file's; a null timestamp pointer only
        // skips the write.
        if(error == FSE_OK && data->ctimestamp.timestamp) *data->ctimestamp.timestamp = storage_data_get_timestamp(storage);
        answer->error_value = error;
        break;
    }
    case StorageCommandCommonStat: {
        FS_Error error = select_path(app, data->cstat.path, data->cstat.thread_id, false, &storage);
        if(error == FSE_OK) {
            error = FS_CALL(storage, common.stat)(storage, cstr_storage_path(app, storage, app->path_aliased),
                                                  data->cstat.fileinfo);
        }
        answer->error_value = error;
        break;
    }
    case StorageCommandCommonRemove:
    case StorageCommandCommonMkDir:
    case StorageCommandSDFormat:
    case StorageCommandSDUnmount:
    case StorageCommandSDMount:
        answer->error_value = path_command(app, message->command, &data->path);
        break;
    case StorageCommandCommonFSInfo:
        answer->error_value = storage_process_common_fs_info(app, data->cfsinfo.fs_path, data->cfsinfo.total_space,
                                                             data->cfsinfo.free_space, data->cfsinfo.is_read_only,
                                                             data->cfsinfo.thread_id);
        break;
    case StorageCommandSDMakePartitions:
        answer->error_value = make_partitions(app, &data->path);
        break;
    case StorageCommandSDInfo: {
        FS_Error error = select_path(app, data->sdinfo.path, data->sdinfo.thread_id, false, &storage);
        if(error == FSE_OK) {
            error = FS_CALL(storage, storage.info)(storage, data->sdinfo.info);
            // Reading card info also stamps the storage's change time.
            storage_data_timestamp(storage);
        }
        answer->error_value = error;
        break;
    }
    case StorageCommandSDStatus:
        answer->error_value = select_path(app, data->path.path, data->path.thread_id, false, &storage);
        break;
    case StorageCommandCommonResolvePath:
        storage_process_alias(app, data->cresolvepath.path, data->cresolvepath.thread_id, true);
        break;
    case StorageCommandCommonEquivalentPath:
        answer->bool_value = equivalent_path(app, &data->cequivpath);
        break;
    // Only the backup storage's read-only flag can be switched by a request.
    case StorageCommandBackupReadOnly:
        storage_set_read_only(&app->storage[ST_BKP], data->readonly.readonly);
        answer->bool_value = true;
        break;
    }
    // The scratch strings are cleared for the next request. The lock is released last, since the
    // client's data and answer live on its stack and may be gone once it resumes.
    tavo_string_reset(app->path_aliased);
    tavo_string_reset(app->path_storage);
    tavo_api_lock_unlock(message->lock);
}
