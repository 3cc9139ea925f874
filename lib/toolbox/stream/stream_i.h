/*
 * Declares the function table through which the generic stream calls reach a concrete stream; a
 * concrete stream starts with a Stream, so its pointer can be used as a Stream pointer and its
 * table found from there.
 */
#pragma once
// The operation table every concrete stream supplies; concrete streams begin with a Stream.
#include "toolbox/stream/stream.h"

typedef struct StreamVTable StreamVTable;

struct Stream {
    // Shared by every stream of one kind; the generic calls look each operation up here.
    const StreamVTable* vtable;
};

typedef void (*StreamFreeFn)(Stream* stream);
typedef bool (*StreamEOFFn)(Stream* stream);
typedef void (*StreamCleanFn)(Stream* stream);
typedef bool (*StreamSeekFn)(Stream* stream, int32_t offset, StreamOffset offset_type);
typedef size_t (*StreamTellFn)(Stream* stream);
typedef size_t (*StreamSizeFn)(Stream* stream);
typedef size_t (*StreamWriteFn)(Stream* stream, const uint8_t* data, size_t size);
typedef size_t (*StreamReadFn)(Stream* stream, uint8_t* data, size_t size);
// The callback writes the inserted bytes into the stream after `delete_size` bytes have been
// removed at the current position; the test passes null to only delete.
typedef bool (*StreamDeleteAndInsertFn)(
    Stream* stream,
    size_t delete_size,
    StreamWriteCB write_cb,
    const void* ctx);

struct StreamVTable {
    StreamFreeFn free;
    StreamEOFFn eof;
    StreamCleanFn clean;
    StreamSeekFn seek;
    StreamTellFn tell;
    StreamSizeFn size;
    StreamWriteFn write;
    StreamReadFn read;
    StreamDeleteAndInsertFn delete_and_insert;
};
