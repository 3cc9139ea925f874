/*
 * Forwards each stream call through the operation table and builds generic algorithms on top of
 * it: line reading, searching for a byte and copying. The algorithms use only seek, tell, read and
 * write, so they work on any stream type. Reads go in small fixed-size blocks, and searches seek
 * back to land exactly on the matching byte.
 */
#include "toolbox/stream/stream_i.h"

#include "tavo/core/check.h"

#include <stdint.h>
#include <stdlib.h>

namespace {
constexpr size_t kLineReadSize = 32;
constexpr size_t kSearchBlockSize = 32;
constexpr size_t kCopyBufferSize = 512;

bool seek_forward_to_char(Stream* stream, char c) {
    // Stepping past the current byte keeps it from matching; failing to step at the end counts as
    // a miss.
    if(!stream_seek(stream, 1, StreamOffsetFromCurrent)) return false;
    uint8_t block[kSearchBlockSize];
    for(;;) {
        size_t got = stream_read(stream, block, sizeof(block));
        for(size_t i = 0; i < got; i++) {
            if(block[i] == (uint8_t)c) {
                // After the read, the stream stands got bytes past the block start, so seeking
                // back got - i lands on the match. For example, got 32 and i 5 gives a seek of
                // -27.
                return stream_seek(stream, -(int32_t)(got - i), StreamOffsetFromCurrent);
            }
        }
        // A short block means the end of the stream was reached without a match.
        if(got < sizeof(block)) return false;
    }
}

bool seek_backward_to_char(Stream* stream, char c) {
    size_t anchor = stream_tell(stream);
    uint8_t block[kSearchBlockSize];
    while(anchor > 0) {
        // Blocks are read backward from the start position, which itself is excluded. For example,
        // from 70 the blocks are 38..70, then 6..38, then 0..6.
        size_t step = anchor < sizeof(block) ? anchor : sizeof(block);
        anchor -= step;
        tavo_check(stream_seek(stream, (int32_t)anchor, StreamOffsetFromStart));
        size_t got = stream_read(stream, block, step);
        // Scanning each block from its end makes the nearest match before the start win.
        for(size_t i = got; i > 0; i--) {
            if(block[i - 1] == (uint8_t)c) {
                tavo_check(stream_seek(stream, (int32_t)(anchor + i - 1), StreamOffsetFromStart));
                return true;
            }
        }
        // A short read means the stream could not supply the block, so the search stops.
        if(got < sizeof(block)) return false;
    }
    return false;
}
} // namespace

void stream_free(Stream* stream) {
    tavo_check(stream);
    stream->vtable->free(stream);
}

void stream_clean(Stream* stream) {
    tavo_check(stream);
    stream->vtable->clean(stream);
}

bool stream_eof(Stream* stream) {
    tavo_check(stream);
    return stream->vtable->eof(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    tavo_check(stream);
    return stream->vtable->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    tavo_check(stream);
    return stream->vtable->tell(stream);
}

size_t stream_size(Stream* stream) {
    tavo_check(stream);
    return stream->vtable->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    tavo_check(stream);
    return stream->vtable->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    tavo_check(stream);
    return stream->vtable->read(stream, data, size);
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx) {
    tavo_check(stream);
    return stream->vtable->delete_and_insert(stream, delete_size, write_callback, ctx);
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

bool stream_read_line(Stream* stream, TavoString* str_result) {
    return stream_read_line_limited(stream, str_result, SIZE_MAX, nullptr);
}

bool stream_read_line_limited(Stream* stream, TavoString* str_result, size_t max_length, bool* too_long) {
    tavo_check(stream && str_result);
    tavo_string_reset(str_result);
    size_t kept = 0;
    bool dropped = false;
    uint8_t buffer[kLineReadSize];
    for(;;) {
        size_t got = stream_read(stream, buffer, sizeof(buffer));
        if(got == 0) break;
        bool line_end = false;
        for(size_t i = 0; i < got; i++) {
            // Every '\r' is dropped, not only one that comes before '\n'.
            if(buffer[i] == '\r') continue;
            if(buffer[i] == '\n') {
                // Leave the stream right after the line feed for the next line.
                if(stream_seek(stream, (int32_t)i - (int32_t)got + 1, StreamOffsetFromCurrent)) {
                    tavo_string_push_back(str_result, '\n');
                }
                line_end = true;
                break;
            }
            // Characters beyond max_length are still consumed, so the stream ends up after the
            // whole line.
            if(kept < max_length) {
                tavo_string_push_back(str_result, (char)buffer[i]);
                kept++;
            } else {
                dropped = true;
            }
        }
        if(line_end) break;
    }
    if(too_long) *too_long = dropped;
    // A blank line still answers true because its '\n' is stored; only a read with nothing kept
    // answers false.
    return !tavo_string_empty(str_result);
}

bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction) {
    tavo_check(stream);
    size_t position = stream_tell(stream);
    bool found = false;
    if(direction == StreamDirectionForward) {
        found = seek_forward_to_char(stream, c);
    } else if(direction == StreamDirectionBackward) {
        found = seek_backward_to_char(stream, c);
    }
    // Both searches move the stream as they go, so a miss restores the start position.
    if(!found) stream_seek(stream, (int32_t)position, StreamOffsetFromStart);
    return found;
}

size_t stream_copy(Stream* stream_from, Stream* stream_to, size_t size) {
    tavo_check(stream_from && stream_to);
    uint8_t* buffer = static_cast<uint8_t*>(malloc(kCopyBufferSize));
    tavo_check(buffer);
    size_t copied = 0;
    while(copied < size) {
        // Chunks are at most kCopyBufferSize bytes: for example, 1300 bytes go as 512, 512 and
        // 276.
        size_t chunk = size - copied < kCopyBufferSize ? size - copied : kCopyBufferSize;
        size_t got = stream_read(stream_from, buffer, chunk);
        // A short read writes what arrived and stops; a short write stops too. The answer counts
        // only the bytes written.
        if(got != chunk) {
            copied += stream_write(stream_to, buffer, got);
            break;
        }
        size_t put = stream_write(stream_to, buffer, chunk);
        copied += put;
        if(put != chunk) break;
    }
    free(buffer);
    return copied;
}
