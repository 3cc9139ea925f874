/*
 * Puts a StreamCache in front of a file stream so that small reads and writes reach storage in
 * cache-sized blocks. The cache holds either read-ahead data, with the file standing just after
 * the cached block, or pending writes (sync_pending), with the file standing at the block's start.
 * Operations that hand work to the file directly first settle the cache: pending writes are
 * flushed, or the file is seeked back over unread data, so the file stands at the logical
 * position. Close and delete_and_insert settle this way; free and sync only flush pending writes.
 */
#include "toolbox/stream/buffered_file_stream.h"

#include "toolbox/stream/file_stream.h"
#include "toolbox/stream/stream_cache.h"
#include "toolbox/stream/stream_i.h"

#include "tavo/core/check.h"

#include <stdlib.h>

namespace {
// stream_base must stay first, since as_buffered casts a Stream* straight back to this struct;
// sync_pending tells which of the two cache modes is active.
struct BufferedFileStream {
    Stream stream_base;
    Stream* file_stream;
    StreamCache* cache;
    bool sync_pending;
};

void buffered_file_stream_free(Stream* stream);
bool buffered_file_stream_eof(Stream* stream);
void buffered_file_stream_clean(Stream* stream);
bool buffered_file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t buffered_file_stream_tell(Stream* stream);
size_t buffered_file_stream_size(Stream* stream);
size_t buffered_file_stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t buffered_file_stream_read(Stream* stream, uint8_t* data, size_t size);
bool buffered_file_stream_delete_and_insert(
    Stream* stream,
    size_t delete_size,
    StreamWriteCB write_callback,
    const void* ctx);

const StreamVTable buffered_file_stream_vtable = {
    buffered_file_stream_free,
    buffered_file_stream_eof,
    buffered_file_stream_clean,
    buffered_file_stream_seek,
    buffered_file_stream_tell,
    buffered_file_stream_size,
    buffered_file_stream_write,
    buffered_file_stream_read,
    buffered_file_stream_delete_and_insert,
};

// The vtable check rejects any stream not made by buffered_file_stream_alloc before the cast.
BufferedFileStream* as_buffered(Stream* stream) {
    tavo_check(stream && stream->vtable == &buffered_file_stream_vtable);
    return reinterpret_cast<BufferedFileStream*>(stream);
}

// Writes the cache out and leaves the file at the logical position.
bool buffered_flush(BufferedFileStream* bs) {
    // Flushing writes the whole block, so after a backward seek inside the cache the file ends up
    // past the logical position. For example, with 100 bytes cached and the position at 60, the
    // flush leaves the file at start+100 and the seek of -40 brings it back to start+60.
    size_t remaining = stream_cache_size(bs->cache) - stream_cache_pos(bs->cache);
    bool ok = stream_cache_flush(bs->cache, bs->file_stream);
    if(ok && remaining > 0) {
        ok = stream_seek(bs->file_stream, -(int32_t)remaining, StreamOffsetFromCurrent);
    }
    bs->sync_pending = false;
    return ok;
}

// Gives back read-ahead data: the file goes back to the logical position.
bool buffered_unread(BufferedFileStream* bs) {
    // An empty cache means the file already stands at the logical position.
    if(stream_cache_size(bs->cache) == 0) return true;
    bool ok = true;
    // When the read-ahead has been fully consumed, the file already stands at the logical
    // position, so only the drop is needed.
    if(!stream_cache_at_end(bs->cache)) {
        size_t ahead = stream_cache_size(bs->cache) - stream_cache_pos(bs->cache);
        ok = stream_seek(bs->file_stream, -(int32_t)ahead, StreamOffsetFromCurrent);
    }
    stream_cache_drop(bs->cache);
    return ok;
}

// Either branch leaves the cache empty; on success the file stands at the logical position.
bool buffered_settle(BufferedFileStream* bs) {
    return bs->sync_pending ? buffered_flush(bs) : buffered_unread(bs);
}

void buffered_file_stream_free(Stream* stream) {
    BufferedFileStream* bs = as_buffered(stream);
    // Only pending writes go out; read-ahead is discarded with the cache, and a failed flush is
    // not reported.
    buffered_file_stream_sync(stream);
    stream_free(bs->file_stream);
    stream_cache_free(bs->cache);
    free(bs);
}

bool buffered_file_stream_eof(Stream* stream) {
    BufferedFileStream* bs = as_buffered(stream);
    if(bs->sync_pending) {
        // With pending writes the file's own end flag lags behind, so the comparison uses this
        // stream's logical tell and size.
        return stream_tell(stream) >= stream_size(stream);
    }
    // While reading, the end is reached only when the file is at its end and no cached bytes
    // remain unread.
    return stream_eof(bs->file_stream) && stream_cache_at_end(bs->cache);
}

void buffered_file_stream_clean(Stream* stream) {
    BufferedFileStream* bs = as_buffered(stream);
    // Pending writes are discarded rather than flushed, because the file is emptied anyway.
    bs->sync_pending = false;
    stream_cache_drop(bs->cache);
    stream_clean(bs->file_stream);
}

bool buffered_file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    BufferedFileStream* bs = as_buffered(stream);
    if(offset_type == StreamOffsetFromCurrent) {
        // Relative seeks first move within the cache, and only the remainder reaches the file. For
        // example, with 1024 bytes cached at position 1000, a seek of +50 moves 24 in the cache
        // and leaves 26 for the file.
        int32_t moved = stream_cache_seek(bs->cache, offset);
        offset -= moved;
        if(offset == 0) return true;
        // While reading, the file stands after the cached block, not at the logical position.
        if(offset < 0 && !bs->sync_pending) {
            offset -= (int32_t)(stream_cache_size(bs->cache) - stream_cache_pos(bs->cache));
        }
    }
    if(bs->sync_pending) {
        // The flush also seeks the file back to the logical position, so the remaining relative
        // offset applies from there.
        if(!buffered_flush(bs)) return false;
    } else {
        // Read-ahead beyond the logical position is dropped; a relative seek must account for it.
        if(offset_type == StreamOffsetFromCurrent && offset > 0) {
            offset -= (int32_t)(stream_cache_size(bs->cache) - stream_cache_pos(bs->cache));
        }
        stream_cache_drop(bs->cache);
    }
    return stream_seek(bs->file_stream, offset, offset_type);
}

size_t buffered_file_stream_tell(Stream* stream) {
    BufferedFileStream* bs = as_buffered(stream);
    size_t file_position = stream_tell(bs->file_stream);
    // In write mode the file stands at the block start. In read mode it stands after the block:
    // for example, file at 2048 with 1024 cached and position 10 gives 1034.
    if(bs->sync_pending) return file_position + stream_cache_pos(bs->cache);
    return file_position - stream_cache_size(bs->cache) + stream_cache_pos(bs->cache);
}

size_t buffered_file_stream_size(Stream* stream) {
    BufferedFileStream* bs = as_buffered(stream);
    size_t file_size = stream_size(bs->file_stream);
    if(!bs->sync_pending) return file_size;
    // Pending writes past the file's end grow the size before they are flushed: for example, a
    // 100-byte file with the file at 90 and 30 bytes cached gives 120.
    size_t end = stream_tell(bs->file_stream) + stream_cache_size(bs->cache);
    return end > file_size ? end : file_size;
}

size_t buffered_file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    BufferedFileStream* bs = as_buffered(stream);
    // Switching from reading to writing gives back the read-ahead first, so the write block starts
    // at the logical position.
    if(!bs->sync_pending && !buffered_unread(bs)) return 0;
    size_t accepted = 0;
    for(;;) {
        // The flag is set before each cache write so that tell and size count the cached bytes.
        // When the cache is full, the block is flushed (the file advances past it) and the loop
        // continues with an empty cache. A failed flush stops the loop and returns the count
        // accepted so far.
        bs->sync_pending = true;
        accepted += stream_cache_write(bs->cache, data + accepted, size - accepted);
        if(accepted == size) return size;
        bs->sync_pending = false;
        if(!stream_cache_flush(bs->cache, bs->file_stream)) break;
    }
    return accepted;
}

size_t buffered_file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    BufferedFileStream* bs = as_buffered(stream);
    size_t delivered = 0;
    for(;;) {
        // The cache is drained first. Pending writes are flushed before a refill because the fill
        // would overwrite them, and a fill of 0 ends the read.
        delivered += stream_cache_read(bs->cache, data + delivered, size - delivered);
        if(delivered == size) break;
        if(bs->sync_pending && !buffered_flush(bs)) break;
        if(stream_cache_fill(bs->cache, bs->file_stream) == 0) break;
    }
    return delivered;
}

bool buffered_file_stream_delete_and_insert(
    Stream* stream,
    size_t delete_size,
    StreamWriteCB write_callback,
    const void* ctx) {
    BufferedFileStream* bs = as_buffered(stream);
    // The file stream's algorithm works on the file directly, so the cache must be settled first.
    if(!buffered_settle(bs)) return false;
    return stream_delete_and_insert(bs->file_stream, delete_size, write_callback, ctx);
}
} // namespace

Stream* buffered_file_stream_alloc(Storage* storage) {
    // calloc leaves sync_pending false, so a new stream starts in read mode.
    BufferedFileStream* bs = static_cast<BufferedFileStream*>(calloc(1, sizeof(BufferedFileStream)));
    tavo_check(bs);
    bs->stream_base.vtable = &buffered_file_stream_vtable;
    bs->file_stream = file_stream_alloc(storage);
    bs->cache = stream_cache_alloc();
    return &bs->stream_base;
}

bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    BufferedFileStream* bs = as_buffered(stream);
    // Cached data is dropped without being written, so anything not yet synced is lost on reopen.
    stream_cache_drop(bs->cache);
    bs->sync_pending = false;
    return file_stream_open(bs->file_stream, path, access_mode, open_mode);
}

bool buffered_file_stream_close(Stream* stream) {
    BufferedFileStream* bs = as_buffered(stream);
    if(!buffered_settle(bs)) return false;
    return file_stream_close(bs->file_stream);
}

bool buffered_file_stream_sync(Stream* stream) {
    BufferedFileStream* bs = as_buffered(stream);
    // Read-ahead is left in place; only pending writes are written out.
    return bs->sync_pending ? buffered_flush(bs) : true;
}

FS_Error buffered_file_stream_get_error(Stream* stream) {
    return file_stream_get_error(as_buffered(stream)->file_stream);
}
