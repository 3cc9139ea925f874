#pragma once
// A 1024-byte cache in front of a stream.
#include "toolbox/stream/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_CACHE_SIZE 1024U

typedef struct StreamCache StreamCache;

StreamCache* stream_cache_alloc(void);
void stream_cache_free(StreamCache* cache);
void stream_cache_drop(StreamCache* cache);
bool stream_cache_at_end(StreamCache* cache);
size_t stream_cache_size(StreamCache* cache);
size_t stream_cache_pos(StreamCache* cache);
// Refills the cache with up to 1024 bytes from `stream`; answers the bytes now cached.
size_t stream_cache_fill(StreamCache* cache, Stream* stream);
// Writes every cached byte to `stream` and empties the cache; true when all were written.
bool stream_cache_flush(StreamCache* cache, Stream* stream);
size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size);
size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size);
// Moves the position by at most what the cache holds either way; answers the distance moved.
int32_t stream_cache_seek(StreamCache* cache, int32_t offset);

#ifdef __cplusplus
}
#endif
