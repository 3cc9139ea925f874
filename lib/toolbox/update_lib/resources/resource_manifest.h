#pragma once
// Reader of the resources manifest ("/ext/Manifest"): V, T, D and F lines, forwards and backwards.
#include "storage.h"
#include "tavo/core/string.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RESOURCE_MANIFEST_HASH_SIZE 16U

typedef enum {
    ResourceManifestEntryTypeUnknown = 0,
    ResourceManifestEntryTypeVersion = 1,
    ResourceManifestEntryTypeTimestamp = 2,
    ResourceManifestEntryTypeDirectory = 3,
    ResourceManifestEntryTypeFile = 4,
} ResourceManifestEntryType;

typedef struct {
    ResourceManifestEntryType type;
    TavoString* name;
    uint32_t size;
    uint8_t hash[RESOURCE_MANIFEST_HASH_SIZE];
} ResourceManifestEntry;

typedef struct ResourceManifestReader ResourceManifestReader;

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage);
void resource_manifest_reader_free(ResourceManifestReader* reader);
bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename);
// The next entry, or null at the end (or at an F line whose size is not a number). The entry is
// reused: it is valid until the next call.
ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader);
// The entry before the one returned last, or null before the first line.
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader);
bool resource_manifest_rewind(ResourceManifestReader* reader);

#ifdef __cplusplus
}
#endif
