/*
 * A fixed block of STREAM_CACHE_SIZE bytes with a fill size and a cursor, used either as
 * read-ahead or as a write buffer. fill and flush exchange the whole block with a stream and reset
 * it. read, write and seek move the cursor inside the block and answer how far they got, leaving
 * the rest to the caller. The rule position <= data_size <= capacity is checked on entry to most
 * calls.
 */
#include "toolbox/stream/stream_cache.h"

#include "tavo/core/check.h"

#include <stdlib.h>
#include <string.h>

struct StreamCache {
    uint8_t data[STREAM_CACHE_SIZE];
    size_t data_size;
    // data_size is the number of valid bytes and position is the cursor into them.
    size_t position;
};

namespace {
void check_invariant(const StreamCache* cache) {
    tavo_check(cache->position <= cache->data_size && cache->data_size <= STREAM_CACHE_SIZE);
}
} // namespace

StreamCache* stream_cache_alloc(void) {
    StreamCache* cache = static_cast<StreamCache*>(calloc(1, sizeof(StreamCache)));
    tavo_check(cache);
    return cache;
}

void stream_cache_free(StreamCache* cache) {
    tavo_check(cache);
    free(cache);
}

void stream_cache_drop(StreamCache* cache) {
    tavo_check(cache);
    cache->data_size = 0;
    cache->position = 0;
}

bool stream_cache_at_end(StreamCache* cache) {
    check_invariant(cache);
    return cache->position == cache->data_size;
}

size_t stream_cache_size(StreamCache* cache) {
    check_invariant(cache);
    return cache->data_size;
}

size_t stream_cache_pos(StreamCache* cache) {
    check_invariant(cache);
    return cache->position;
}

size_t stream_cache_fill(StreamCache* cache, Stream* stream) {
    tavo_check(cache);
    // A fill replaces the contents, so unflushed writes must be flushed by the caller beforehand.
    cache->data_size = stream_read(stream, cache->data, STREAM_CACHE_SIZE);
    cache->position = 0;
    check_invariant(cache);
    return cache->data_size;
}

bool stream_cache_flush(StreamCache* cache, Stream* stream) {
    check_invariant(cache);
    size_t written = stream_write(stream, cache->data, cache->data_size);
    bool all = written == cache->data_size;
    // The block is emptied whether or not every byte was written; the answer tells which happened.
    stream_cache_drop(cache);
    return all;
}

size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size) {
    check_invariant(cache);
    size_t available = cache->data_size - cache->position;
    size_t count = size < available ? size : available;
    memcpy(data, cache->data + cache->position, count);
    cache->position += count;
    return count;
}

size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size) {
    check_invariant(cache);
    // Room runs from the cursor to the capacity, so a write after a backward seek overwrites
    // cached bytes and grows data_size only past the old end. For example, size 100, position 60
    // and a 50-byte write give position 110 and size 110.
    size_t room = STREAM_CACHE_SIZE - cache->position;
    size_t count = size < room ? size : room;
    memcpy(cache->data + cache->position, data, count);
    cache->position += count;
    if(cache->data_size < cache->position) cache->data_size = cache->position;
    return count;
}

int32_t stream_cache_seek(StreamCache* cache, int32_t offset) {
    check_invariant(cache);
    int32_t moved;
    if(offset > 0) {
        size_t ahead = cache->data_size - cache->position;
        // The move is clamped to the cached range, and the caller applies whatever is left. For
        // example, size 100, position 90 and offset +25 give moved 10.
        moved = (size_t)offset < ahead ? offset : (int32_t)ahead;
    } else {
        size_t behind = cache->position;
        // The negation is done in 64 bits so that INT32_MIN does not overflow.
        moved = (size_t)(-(int64_t)offset) < behind ? offset : -(int32_t)behind;
    }
    cache->position = (size_t)((int64_t)cache->position + moved);
    return moved;
}
