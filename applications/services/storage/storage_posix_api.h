#pragma once
// Descriptor table of the POSIX-style bridge: created once at start, no descriptors in this system.
#include "storage.h"

typedef struct StoragePosix StoragePosix;

StoragePosix* storage_posix_alloc(Storage* storage);
size_t storage_posix_descriptor_count(const StoragePosix* posix);
