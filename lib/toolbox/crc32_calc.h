#pragma once
// CRC-32 (IEEE 802.3, reflected 0xEDB88320) of buffers and whole files.
#include "storage.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*Crc32ProgressCallback)(uint8_t percent, void* context);

// Continues `crc` over `buffer`: pass 0 to start, the previous result to continue.
uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size);

// CRC-32 of the whole open file from its first byte, read 512 bytes at a time. `progress_cb` (may be
// null) is called before each full 512-byte block with the share of the file counted so far.
uint32_t crc32_calc_file(File* file, Crc32ProgressCallback progress_cb, void* context);

#ifdef __cplusplus
}
#endif
