/*
 * Computes the reflected CRC-32 four bits at a time. crc32_calc_buffer folds bytes into a running
 * value, and crc32_calc_file rewinds an open file and feeds it through that function in 512-byte
 * reads, reporting progress on the way.
 */
#include "toolbox/crc32_calc.h"

#include "tavo/core/check.h"

#include <stdlib.h>

namespace {
// Four bits at a time: a 16-entry table keeps the image small at a modest speed cost.
constexpr uint32_t kCrc32Table[16] = {
    0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
    0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C,
};
constexpr size_t kFileBlockSize = 512;
} // namespace

uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size) {
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    // Inverting on entry undoes the inversion on exit, so a previous result can be passed back to
    // continue; with crc 0 and no bytes, the answer is 0.
    crc = ~crc;
    for(size_t i = 0; i < size; i++) {
        crc ^= data[i];
        crc = (crc >> 4) ^ kCrc32Table[crc & 0x0F];
        crc = (crc >> 4) ^ kCrc32Table[crc & 0x0F];
    }
    return ~crc;
}

uint32_t crc32_calc_file(File* file, Crc32ProgressCallback progress_cb, void* context) {
    tavo_check(storage_file_is_open(file));
    tavo_check(storage_file_seek(file, 0, true));
    uint64_t size = storage_file_size(file);
    uint8_t* buffer = static_cast<uint8_t*>(malloc(kFileBlockSize));
    tavo_check(buffer);
    uint32_t crc = 0;
    uint64_t count = 0;
    // Stops at the size taken at the start, or at the first empty read. Progress comes only after
    // reads that leave the count on a 512 boundary: for 1300 bytes that gives 39 and 78, and
    // nothing for the final 276.
    while(count < size) {
        size_t got = storage_file_read(file, buffer, kFileBlockSize);
        if(got == 0) break;
        count += got;
        if(progress_cb && count % kFileBlockSize == 0) {
            progress_cb((uint8_t)(count * 100 / size), context);
        }
        crc = crc32_calc_buffer(crc, buffer, got);
    }
    free(buffer);
    return crc;
}
