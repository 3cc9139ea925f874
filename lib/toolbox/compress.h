#pragma once
// Streaming decoders (heatshrink, gzip) that read exact-size pieces, skip forward and restart.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    CompressTypeHeatshrink = 0,
    CompressTypeGzip = 1,
    CompressTypeMax = 2,
} CompressType;

typedef struct {
    uint16_t window_sz2; // log2 of the window
    uint16_t lookahead_sz2; // log2 of the look-ahead
    uint16_t input_buffer_sz; // bytes
} CompressConfigHeatshrink;

// Fills `buffer` from the compressed source: bytes delivered, 0 at its end, negative on error.
typedef int32_t (*CompressIoCallback)(void* context, uint8_t* buffer, size_t size);

typedef struct CompressStreamDecoder CompressStreamDecoder;

// Heatshrink needs a CompressConfigHeatshrink; gzip ignores `config`. Null when gzip set-up fails.
CompressStreamDecoder* compress_stream_decoder_alloc(
    CompressType type,
    const void* config,
    CompressIoCallback read_cb,
    void* read_context);
void compress_stream_decoder_free(CompressStreamDecoder* decoder);
// Heatshrink: true only when exactly `data_out_size` bytes came out. Gzip: true when at least one
// byte came out (fewer at the end of the stream).
bool compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size);
// Forward only, in decompressed bytes.
bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position);
// Decompressed bytes delivered so far.
size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder);
// Back to a fresh decoder; the caller moves its source back to the start of the compressed data.
bool compress_stream_decoder_reset(CompressStreamDecoder* decoder);

#ifdef __cplusplus
}
#endif
