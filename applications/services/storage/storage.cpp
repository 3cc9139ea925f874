/*
 * Creates the storage service's state and runs its request loop. storage_app_alloc allocates the
 * queue, the event hub, two 256-byte path buffers and the volume slots, and registers the backup
 * as volume 0 and the card as volume 1. storage_bring_up then mounts the backup first and mounts
 * the card only when the backup passes its size check. storage_srv publishes the state as the
 * storage record only after this set-up, then handles queued messages one at a time, forever.
 */
#include "storage_i.h"

#include "storage_glue.h"
#include "storage_posix_api.h"
#include "storage_processing.h"
#include "storage_service.h"
#include "storages/storage_ext_sdmmc.h"

#include "tavo/core/log.h"
#include "tavo/core/record.h"

#include <stdlib.h>
#include <string.h>

#define TAG "Storage"

namespace {

// A backup partition above 513 MiB tells an older, larger partition table apart.
constexpr uint64_t kBackupMaxBytes = 0x200FFFFF;

// Each failure logs and returns, so every later step is left undone: a failed backup mount or size
// check means the card is never mounted. A failed card mount is only logged.
void storage_bring_up(Storage* app) {
    FS_Error error = storage_ext_init_bsp();
    if(error != FSE_OK) {
        TAVO_LOG_E(TAG, "Storage bsp init failed: %d", (int)error);
        return;
    }
    StorageData* bkp = &app->storage[ST_BKP];
    if(storage_ext_mount(bkp) != FSE_OK) {
        TAVO_LOG_E(TAG, "Backup mount failed: %s", storage_data_status_text(bkp));
        return;
    }
    uint64_t total = 0;
    bool read_only = false;
    error = storage_process_common_fs_info(app, STORAGE_BKP_PATH_PREFIX, &total, NULL, &read_only, NULL);
    // The shared path buffers are emptied after the size query, whether it succeeded or failed.
    tavo_string_reset(app->path_aliased);
    tavo_string_reset(app->path_storage);
    if(error != FSE_OK) {
        TAVO_LOG_E(TAG, "Backup check failed: %s", storage_data_status_text(bkp));
        storage_ext_unmount(bkp);
        return;
    }
    // A 0x20000000-byte (512 MiB) partition passes. The logged size is the total shifted down by
    // 20, so a 1 GiB partition shows as 1024.
    if(total > kBackupMaxBytes) {
        TAVO_LOG_E(TAG, "Backup partition is too big, probably old partition table, size: %lluMiB",
                   (unsigned long long)(total >> 20));
        storage_ext_unmount(bkp);
        return;
    }
    // The backup becomes read-only only once it has passed the checks; storage_app_alloc left it
    // writable.
    storage_set_read_only(bkp, true);
    StorageData* ext = &app->storage[ST_EXT];
    if(storage_ext_mount(ext) != FSE_OK) {
        TAVO_LOG_E(TAG, "External mount failed: %s", storage_data_status_text(ext));
    }
}

} // namespace

Storage* storage_app_alloc(void) {
    Storage* app = (Storage*)malloc(sizeof(Storage));
    // Zeroing leaves every pointer and counter null or zero until the fields below are filled in.
    memset(app, 0, sizeof(*app));
    app->message_queue = tavo_message_queue_alloc(STORAGE_QUEUE_SIZE, sizeof(StorageMessage));
    app->pubsub = tavo_pubsub_alloc();
    app->path_aliased = tavo_string_alloc();
    tavo_string_reserve(app->path_aliased, 256);
    app->path_storage = tavo_string_alloc();
    tavo_string_reserve(app->path_storage, 256);
    for(size_t i = 0; i < ST_MAX; ++i) {
        storage_data_init(&app->storage[i]);
        storage_data_timestamp(&app->storage[i]);
    }
    // The backend numbers volumes in the order of initialisation: backup "0:/", main "1:/".
    storage_ext_init(&app->storage[ST_BKP], 0);
    storage_ext_init(&app->storage[ST_EXT], 1);
    storage_set_read_only(&app->storage[ST_BKP], false);
    storage_set_read_only(&app->storage[ST_EXT], false);
    storage_bring_up(app);
    storage_posix_alloc(app);
    return app;
}

int32_t storage_srv(void* context) {
    (void)context;
    Storage* app = storage_app_alloc();
    // The record is created only after bring-up, so a client that opens it finds the volumes
    // already mounted or already failed.
    tavo_record_create(RECORD_STORAGE, app);
    for(;;) {
        StorageMessage message;
        // With an infinite wait, a returned message is handled at once; any status other than
        // TavoStatusOk is skipped.
        if(tavo_message_queue_get(app->message_queue, &message, TavoWaitForever) == TavoStatusOk) {
            storage_process_message(app, &message);
        }
    }
    return 0;
}
