#pragma once
// The storage API over host folders, for unit tests and host tools: "/ext" and "/bkp" map to two
// directories given at allocation. Results and FS_Error values follow the storage service for the
// cases the image's formats meet (missing, existing, denied, invalid names, open conflicts).
#include "storage.h"

#ifdef __cplusplus
extern "C" {
#endif

// `bkp_dir` may be null (then "/bkp" is not ready). The backup storage starts read-only.
// The newest storage is the one the "storage" record (tavo_record_open) answers with, unless the
// program links the core runtime's record registry: then the program publishes it there.
Storage* storage_host_alloc(const char* ext_dir, const char* bkp_dir);
void storage_host_free(Storage* storage);

// Number of requests the client calls have sent so far (one per chunk of a read or write).
size_t storage_host_get_request_count(Storage* storage);

// Called with the byte count of every read request, for tests that check how a module reads.
typedef void (*StorageHostReadObserver)(size_t bytes_to_read, void* context);
void storage_host_set_read_observer(Storage* storage, StorageHostReadObserver observer, void* context);

// Makes every request after the next `requests` ones fail with FSE_INTERNAL (reads and writes return
// 0 bytes); a negative count turns the fault off.
void storage_host_fail_after(Storage* storage, int32_t requests);

// Writes may add at most `bytes` more, as on a volume that is nearly full: a write beyond that stores
// what fits and answers with the short count and no error, as FAT does. Negative: no limit.
void storage_host_set_free_space(Storage* storage, int64_t bytes);

// The host path of a storage path, or an empty text when the path names no storage.
// Written into `out` (size `out_size`).
bool storage_host_resolve(Storage* storage, const char* path, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif
