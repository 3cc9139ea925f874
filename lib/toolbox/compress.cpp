/*
 * Implements the streaming decoders behind compress.h. Each opaque CompressStreamDecoder has an
 * ops pointer that picks the heatshrink or gzip functions from a table indexed by CompressType,
 * and a union that holds the state of that one kind. Both kinds pull compressed bytes through the
 * caller's read callback into a decode_buffer they own. Heatshrink counts delivered bytes itself,
 * while gzip uses zlib's total_out. Seek only moves forward, by decoding into scratch space and
 * discarding it. Reset restores the start state and leaves rewinding the source to the caller. The
 * public functions check their pointer and dispatch through ops.
 */
#include "toolbox/compress.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <heatshrink_decoder.h>
#include <zlib.h>

#include <stdlib.h>
#include <string.h>

#define TAG "Compress"

namespace {
// Compressed bytes asked of the read callback per call in gzip mode.
constexpr size_t kGzipBufferSize = 8192;
// Stack scratch that gz_seek decodes into and discards.
constexpr size_t kGzipSeekBufferSize = 1024;
// Window bits 15 plus 16: inflate expects and checks the gzip wrapper.
constexpr int kGzipWindowBits = 31;

struct CompressStreamDecoderOps {
    void (*free)(CompressStreamDecoder* decoder);
    bool (*read)(CompressStreamDecoder* decoder, uint8_t* out, size_t size);
    bool (*seek)(CompressStreamDecoder* decoder, size_t position);
    size_t (*tell)(CompressStreamDecoder* decoder);
    bool (*reset)(CompressStreamDecoder* decoder);
};
} // namespace

// Only the union member matching `ops` is valid. For heatshrink, decode_buffer_position counts the
// compressed bytes held but not yet sunk; gzip tracks its pending input in zs.next_in and avail_in
// instead.
struct CompressStreamDecoder {
    const CompressStreamDecoderOps* ops;
    union {
        struct {
            heatshrink_decoder* decoder;
            size_t stream_position;
        } hs;
        struct {
            z_stream zs;
            bool is_eof;
        } gz;
    };
    size_t decode_buffer_size;
    size_t decode_buffer_position;
    uint8_t* decode_buffer;
    CompressIoCallback read_cb;
    void* read_context;
    bool source_ended; // heatshrink: the source has answered 0
};

namespace {
// Heatshrink.

void hs_free(CompressStreamDecoder* decoder) {
    // Releases the heatshrink state, the input buffer and the decoder block that hs_alloc
    // allocated.
    heatshrink_decoder_free(decoder->hs.decoder);
    free(decoder->decode_buffer);
    free(decoder);
}

// Alternates polling output with feeding input until exactly `size` bytes are in `out`. It returns
// false on any heatshrink or callback error, or when the source has ended and nothing more comes
// out. Only on success does it advance stream_position by `size`.
bool hs_decode_stream_chunk(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    size_t produced = 0;
    for(;;) {
        size_t polled = 0;
        HSD_poll_res poll = heatshrink_decoder_poll(decoder->hs.decoder, out + produced, size - produced, &polled);
        if(poll < 0) return false;
        produced += polled;
        if(produced == size) break;
        // Heatshrink still has output pending, so it polls again before feeding more input.
        if(poll == HSDR_POLL_MORE) continue;

        bool sunk_any = false;
        // The callback is called at most once per round, only while the buffer has room, and never
        // again after it has answered 0.
        if(!decoder->source_ended && decoder->decode_buffer_position < decoder->decode_buffer_size) {
            int32_t got = decoder->read_cb(
                decoder->read_context,
                decoder->decode_buffer + decoder->decode_buffer_position,
                decoder->decode_buffer_size - decoder->decode_buffer_position);
            if(got < 0) return false;
            if(got == 0) decoder->source_ended = true;
            decoder->decode_buffer_position += (size_t)got;
        }
        // Sinks as much as heatshrink accepts. The memmove keeps the bytes it did not take at the
        // front for the next round; the loop stops when heatshrink is full or takes nothing.
        while(decoder->decode_buffer_position > 0) {
            size_t accepted = 0;
            HSD_sink_res sink = heatshrink_decoder_sink(
                decoder->hs.decoder, decoder->decode_buffer, decoder->decode_buffer_position, &accepted);
            if(sink < 0) return false;
            if(accepted > 0) {
                sunk_any = true;
                memmove(decoder->decode_buffer, decoder->decode_buffer + accepted,
                        decoder->decode_buffer_position - accepted);
                decoder->decode_buffer_position -= accepted;
            }
            if(sink == HSDR_SINK_FULL || accepted == 0) break;
        }
        // Input that has run dry cannot produce the missing bytes: fail instead of waiting for ever.
        if(!sunk_any && decoder->source_ended) {
            // A last poll drains what is left. For example, if 60 of 100 requested bytes remain,
            // it adds 60 and the loop goes on; on the next round this poll yields 0, so the read
            // fails.
            size_t polled_again = 0;
            HSD_poll_res last = heatshrink_decoder_poll(
                decoder->hs.decoder, out + produced, size - produced, &polled_again);
            if(last < 0) return false;
            produced += polled_again;
            if(produced == size) break;
            if(polled_again == 0) return false;
        }
    }
    decoder->hs.stream_position += size;
    return true;
}

bool hs_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    return hs_decode_stream_chunk(decoder, out, size);
}

bool hs_seek(CompressStreamDecoder* decoder, size_t position) {
    // Backward positions fail the check; the current position returns at once, without allocating.
    tavo_check(position >= decoder->hs.stream_position);
    if(position == decoder->hs.stream_position) return true;
    uint8_t* scratch = static_cast<uint8_t*>(malloc(decoder->decode_buffer_size));
    tavo_check(scratch);
    bool ok = true;
    while(ok && decoder->hs.stream_position < position) {
        size_t remaining = position - decoder->hs.stream_position;
        // Pieces are at most decode_buffer_size. For example, with 16384 bytes, seeking from 0 to
        // 40000 decodes 16384, 16384 and then 7232.
        size_t piece = remaining < decoder->decode_buffer_size ? remaining : decoder->decode_buffer_size;
        ok = hs_decode_stream_chunk(decoder, scratch, piece);
    }
    free(scratch);
    return ok;
}

size_t hs_tell(CompressStreamDecoder* decoder) {
    return decoder->hs.stream_position;
}

bool hs_reset(CompressStreamDecoder* decoder) {
    heatshrink_decoder_reset(decoder->hs.decoder);
    decoder->hs.stream_position = 0;
    decoder->decode_buffer_position = 0;
    // Clearing source_ended lets the callback be asked again once the caller has rewound the
    // source.
    decoder->source_ended = false;
    return true;
}

// Gzip.

void gz_free(CompressStreamDecoder* decoder) {
    inflateEnd(&decoder->gz.zs);
    free(decoder->decode_buffer);
    free(decoder);
}

// Points zlib at the caller's buffer and refills input only after inflate has used all of it. Once
// the source answers 0, inflate keeps running without new input to flush what it holds.
bool gz_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    z_stream* zs = &decoder->gz.zs;
    zs->next_out = out;
    zs->avail_out = (uInt)size;
    for(;;) {
        if(zs->avail_out == 0) break;
        if(zs->avail_in == 0 && !decoder->gz.is_eof) {
            int32_t got = decoder->read_cb(decoder->read_context, decoder->decode_buffer, decoder->decode_buffer_size);
            if(got < 0) return false;
            if(got == 0) {
                decoder->gz.is_eof = true;
            } else {
                zs->next_in = decoder->decode_buffer;
                zs->avail_in = (uInt)got;
            }
        }
        int result = inflate(zs, Z_NO_FLUSH);
        // The end of the stream stops the read even when room is left, giving a short read.
        if(result == Z_STREAM_END) break;
        if(result != Z_OK) {
            TAVO_LOG_E(TAG, "gz_read: inflate returned %d (%s)", result, zs->msg ? zs->msg : "");
            return false;
        }
        // Without this stop, a source that ended in the middle of a stream would loop for ever
        // with no input.
        if(decoder->gz.is_eof && zs->avail_in == 0) break;
    }
    // True when at least one byte came out. For example, with size 16384 and 1000 bytes left,
    // avail_out is 15384, so the result is true; the next call writes nothing and returns false.
    return zs->avail_out < size;
}

bool gz_seek(CompressStreamDecoder* decoder, size_t position) {
    // total_out counts every byte inflate has produced since init or reset, so it is the current
    // position.
    tavo_check(position >= decoder->gz.zs.total_out);
    uint8_t scratch[kGzipSeekBufferSize];
    while(decoder->gz.zs.total_out < position) {
        size_t remaining = position - decoder->gz.zs.total_out;
        size_t piece = remaining < sizeof(scratch) ? remaining : sizeof(scratch);
        // gz_read may deliver less than `piece`, so each round recomputes what remains from
        // total_out; it fails when the stream ends before `position`.
        if(!gz_read(decoder, scratch, piece)) {
            TAVO_LOG_E(TAG, "gz_read error");
            return false;
        }
    }
    return true;
}

size_t gz_tell(CompressStreamDecoder* decoder) {
    return decoder->gz.zs.total_out;
}

bool gz_reset(CompressStreamDecoder* decoder) {
    decoder->gz.is_eof = false;
    inflateEnd(&decoder->gz.zs);
    // Zeroing leaves zalloc, zfree and opaque null, so inflateInit2 uses zlib's default allocator,
    // and avail_in 0, so the next read fetches fresh input.
    memset(&decoder->gz.zs, 0, sizeof(decoder->gz.zs));
    int result = inflateInit2(&decoder->gz.zs, kGzipWindowBits);
    if(result != Z_OK) {
        TAVO_LOG_E(TAG, "inflateInit2 returned %d", result);
        return false;
    }
    return true;
}

// Indexed by CompressType, so the order must be heatshrink (0), then gzip (1).
const CompressStreamDecoderOps compress_ops[CompressTypeMax] = {
    {hs_free, hs_read, hs_seek, hs_tell, hs_reset},
    {gz_free, gz_read, gz_seek, gz_tell, gz_reset},
};

CompressStreamDecoder* hs_alloc(const CompressConfigHeatshrink* config) {
    tavo_check(config);
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(
        config->input_buffer_sz, (uint8_t)config->window_sz2, (uint8_t)config->lookahead_sz2);
    // Window and look-ahead come from the archive header, so a bad pair is outside input.
    if(!hsd) return nullptr;
    // calloc zeroes stream_position, decode_buffer_position and source_ended, which is the start
    // state that hs_reset also sets.
    CompressStreamDecoder* decoder = static_cast<CompressStreamDecoder*>(calloc(1, sizeof(CompressStreamDecoder)));
    tavo_check(decoder);
    decoder->ops = &compress_ops[CompressTypeHeatshrink];
    decoder->hs.decoder = hsd;
    decoder->decode_buffer_size = config->input_buffer_sz;
    decoder->decode_buffer = static_cast<uint8_t*>(malloc(config->input_buffer_sz));
    tavo_check(decoder->decode_buffer);
    return decoder;
}

CompressStreamDecoder* gz_alloc() {
    // calloc zeroes the z_stream before inflateInit2, giving the default allocator and an empty
    // input, and sets is_eof to false.
    CompressStreamDecoder* decoder = static_cast<CompressStreamDecoder*>(calloc(1, sizeof(CompressStreamDecoder)));
    if(!decoder) return nullptr;
    decoder->ops = &compress_ops[CompressTypeGzip];
    decoder->decode_buffer_size = kGzipBufferSize;
    decoder->decode_buffer = static_cast<uint8_t*>(malloc(kGzipBufferSize));
    if(!decoder->decode_buffer) {
        free(decoder);
        return nullptr;
    }
    int result = inflateInit2(&decoder->gz.zs, kGzipWindowBits);
    if(result != Z_OK) {
        TAVO_LOG_E(TAG, "inflateInit2 returned %d", result);
        free(decoder->decode_buffer);
        free(decoder);
        return nullptr;
    }
    return decoder;
}
} // namespace

// An unknown type crashes. The callback and its context are stored only when the kind-specific
// allocator succeeded; a failed allocator makes this return null.
CompressStreamDecoder* compress_stream_decoder_alloc(
    CompressType type,
    const void* config,
    CompressIoCallback read_cb,
    void* read_context) {
    CompressStreamDecoder* decoder = nullptr;
    if(type == CompressTypeHeatshrink) {
        decoder = hs_alloc(static_cast<const CompressConfigHeatshrink*>(config));
    } else if(type == CompressTypeGzip) {
        decoder = gz_alloc();
    } else {
        tavo_crash("Unimplemented");
    }
    if(decoder) {
        decoder->read_cb = read_cb;
        decoder->read_context = read_context;
    }
    return decoder;
}

void compress_stream_decoder_free(CompressStreamDecoder* decoder) {
    tavo_check(decoder);
    decoder->ops->free(decoder);
}

// Both pointers are checked; what true means depends on the kind, as gz_read and
// hs_decode_stream_chunk show.
bool compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size) {
    tavo_check(decoder && data_out);
    return decoder->ops->read(decoder, data_out, data_out_size);
}

bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position) {
    tavo_check(decoder);
    return decoder->ops->seek(decoder, position);
}

size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder) {
    tavo_check(decoder);
    return decoder->ops->tell(decoder);
}

bool compress_stream_decoder_reset(CompressStreamDecoder* decoder) {
    tavo_check(decoder);
    return decoder->ops->reset(decoder);
}
