#pragma once
// A seekable byte sequence behind an operation table, and the generic algorithms over it.
#include "tavo/core/string.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Stream Stream;

typedef enum {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

// Writes the text to insert into `stream`.
typedef bool (*StreamWriteCB)(Stream* stream, const void* context);

void stream_free(Stream* stream);
// Empties the stream.
void stream_clean(Stream* stream);
bool stream_eof(Stream* stream);
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);
// Replaces `delete_size` bytes at the current position with what `write_callback` writes.
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx);
bool stream_rewind(Stream* stream);

// The next line with its '\n' (every '\r' dropped); false when nothing was read.
bool stream_read_line(Stream* stream, TavoString* str_result);
// As stream_read_line, keeping at most `max_length` characters of the line before its '\n': the rest of a
// longer line is read and dropped, so a file with no line feeds cannot grow the text without bound.
// `too_long` (may be null) tells whether characters were dropped.
bool stream_read_line_limited(Stream* stream, TavoString* str_result, size_t max_length, bool* too_long);
// Moves onto the next `c` in `direction`, never matching the byte at the current position; on a miss
// the position stays and the answer is false.
bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction);
// Copies up to `size` bytes; answers the bytes copied.
size_t stream_copy(Stream* stream_from, Stream* stream_to, size_t size);

#ifdef __cplusplus
}
#endif
