/*
 * Feeds arbitrary bytes to the streaming decoder. Three header bytes pick the decoder and the
 * heatshrink sizes, the rest is served as the compressed stream, and reads go on until one fails.
 */
#include "toolbox/compress.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int32_t source_read(void* context, uint8_t* buffer, size_t size) {
    Source* source = static_cast<Source*>(context);
    size_t count = std::min(size, source->size - source->position);
    memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return (int32_t)count;
}
} // namespace

// First byte: decoder (even gzip, odd heatshrink with window/look-ahead from the next two bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 3) return 0;
    Source source = {data + 3, size - 3, 0};
    // Both sizes fall in 0..15, which can include values the decoder refuses, hence the null check
    // below.
    CompressConfigHeatshrink config = {(uint16_t)(data[1] % 16), (uint16_t)(data[2] % 16), 512};
    CompressType type = data[0] % 2 ? CompressTypeHeatshrink : CompressTypeGzip;
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(type, &config, source_read, &source);
    if(!decoder) return 0;
    std::vector<uint8_t> out(700);
    // At most 64 reads of 700 bytes each, ending at the first failure, which bounds every run.
    for(int i = 0; i < 64 && compress_stream_decoder_read(decoder, out.data(), out.size()); i++) {
    }
    compress_stream_decoder_free(decoder);
    return 0;
}
