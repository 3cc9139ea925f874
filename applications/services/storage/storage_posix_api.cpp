#include "storage_posix_api.h"

#include "tavo/core/check.h"
#include "tavo/core/memmgr.h"

#include <string.h>

// A sorted array serves as the ordered map from descriptor numbers to handles.
struct StoragePosix {
    Storage* storage;
    struct {
        uint16_t descriptor;
        File* file;
    }* files;
    size_t count;
};

namespace {
StoragePosix* storage_posix = NULL;
}

StoragePosix* storage_posix_alloc(Storage* storage) {
    // One table per service instance; the simulator runs a new instance after each restart of the image.
    tavo_check(storage_posix == NULL || storage_posix->storage != storage);
    storage_posix = (StoragePosix*)memmgr_alloc_from_pool(sizeof(StoragePosix));
    memset(storage_posix, 0, sizeof(*storage_posix));
    storage_posix->storage = storage;
    return storage_posix;
}

size_t storage_posix_descriptor_count(const StoragePosix* posix) {
    return posix->count;
}
