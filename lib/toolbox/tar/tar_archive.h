#pragma once
// Tar archives on the storage (plain, heatshrink- or gzip-compressed): open, walk and extract.
#include "storage.h"
#include "tavo/core/string.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    TarOpenModeRead = 'r',
    TarOpenModeWrite = 'w',
    TarOpenModeReadHeatshrink = 'h',
    TarOpenModeReadGzip = 'g',
    TarOpenModeReadAuto = 'a',
} TarOpenMode;

typedef struct TarArchive TarArchive;

// Called for every entry before it is handled; false skips the entry.
typedef bool (*tar_unpack_file_cb)(const char* name, bool is_directory, void* context);
// May rewrite a file entry's name before it is joined to the destination.
typedef void (*TarArchiveNameConverter)(TavoString* name);

TarArchive* tar_archive_alloc(Storage* storage);
bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode);
void tar_archive_free(TarArchive* archive);
void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context);
// Position in the archive file and its size (bytes on the card); false for a write-mode archive.
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total);
// Reads an archive opened for reading to its end without extracting anything: true when every
// header is sound, every entry's data is all there and the end-of-archive block is found. A later
// extraction starts again from the first entry.
bool tar_archive_check(TarArchive* archive);
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter);

// The wait between attempts to open an extraction target. Until the kernel's delay is linked in,
// the default does not wait; the image and tests install their own.
typedef void (*TarArchiveDelayHook)(uint32_t ms);
void tar_archive_set_delay_hook(TarArchiveDelayHook hook);

#ifdef __cplusplus
}
#endif
