/*
 * Wraps one storage File behind the stream operation table, so the generic stream code and the
 * buffered stream can drive a storage file. Most operations forward straight to the matching
 * storage call. Seek adds bounds checks. delete_and_insert rewrites the whole file through a
 * scratch file under "/ext", which is why the Storage handle is kept alongside the file.
 */
#include "toolbox/stream/file_stream.h"

#include "toolbox/stream/stream_i.h"

#include "tavo/core/check.h"

#include <stdlib.h>

namespace {
// stream_base must stay first, since as_file_stream casts a Stream* back to this struct.
struct FileStream {
    Stream stream_base;
    Storage* storage;
    File* file;
};

constexpr const char* kScratchDir = "/ext";

void file_stream_free(Stream* stream);
bool file_stream_eof(Stream* stream);
void file_stream_clean(Stream* stream);
bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t file_stream_tell(Stream* stream);
size_t file_stream_size(Stream* stream);
size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t file_stream_read(Stream* stream, uint8_t* data, size_t size);
bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx);

const StreamVTable file_stream_vtable = {
    file_stream_free,
    file_stream_eof,
    file_stream_clean,
    file_stream_seek,
    file_stream_tell,
    file_stream_size,
    file_stream_write,
    file_stream_read,
    file_stream_delete_and_insert,
};

FileStream* as_file_stream(Stream* stream) {
    tavo_check(stream && stream->vtable == &file_stream_vtable);
    return reinterpret_cast<FileStream*>(stream);
}

void file_stream_free(Stream* stream) {
    FileStream* fs = as_file_stream(stream);
    storage_file_free(fs->file);
    free(fs);
}

bool file_stream_eof(Stream* stream) {
    return storage_file_eof(as_file_stream(stream)->file);
}

void file_stream_clean(Stream* stream) {
    FileStream* fs = as_file_stream(stream);
    // Emptying is done by moving to offset 0 and truncating the file there.
    storage_file_seek(fs->file, 0, true);
    storage_file_truncate(fs->file);
}

bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    FileStream* fs = as_file_stream(stream);
    int64_t target;
    switch(offset_type) {
    // Targets are computed in 64 bits so that negative results can be caught before the cast to
    // the storage's 32-bit seek.
    case StreamOffsetFromStart: target = offset; break;
    case StreamOffsetFromEnd: target = (int64_t)storage_file_size(fs->file) + offset; break;
    case StreamOffsetFromCurrent: target = (int64_t)storage_file_tell(fs->file) + offset; break;
    default: storage_file_seek(fs->file, 0, true); return false;
    }
    // A target before the start leaves the file at offset 0 and fails.
    if(target < 0) {
        storage_file_seek(fs->file, 0, true);
        return false;
    }
    uint64_t size = storage_file_size(fs->file);
    // A target past the end leaves the file at its end and fails: for example, with size 100, an
    // offset of +20 from 90 stops at 100 and answers false.
    if((uint64_t)target > size) {
        storage_file_seek(fs->file, (uint32_t)size, true);
        return false;
    }
    return storage_file_seek(fs->file, (uint32_t)target, true);
}

size_t file_stream_tell(Stream* stream) {
    return (size_t)storage_file_tell(as_file_stream(stream)->file);
}

size_t file_stream_size(Stream* stream) {
    return (size_t)storage_file_size(as_file_stream(stream)->file);
}

size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    return storage_file_write(as_file_stream(stream)->file, data, size);
}

size_t file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    return storage_file_read(as_file_stream(stream)->file, data, size);
}

// Rewrites the file through a scratch file: head, inserted text, tail, then back over the original.
bool file_stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx) {
    FileStream* fs = as_file_stream(stream);
    TavoString* scratch_name = tavo_string_alloc();
    storage_get_next_filename(fs->storage, kScratchDir, ".scratch", ".pad", scratch_name, 255);
    // The scratch path is kScratchDir, a slash, the name from storage and ".pad"; FSOM_CREATE_NEW
    // asks for a file that does not exist yet.
    TavoString* scratch_path = tavo_string_alloc_printf("%s/%s.pad", kScratchDir, tavo_string_get_cstr(scratch_name));
    Stream* scratch = file_stream_alloc(fs->storage);

    bool ok = file_stream_open(scratch, tavo_string_get_cstr(scratch_path), FSAM_READ_WRITE, FSOM_CREATE_NEW);
    size_t new_position = 0;
    do {
        if(!ok) break;
        size_t pos = stream_tell(stream);
        size_t size = stream_size(stream);
        // Both counts are clamped to what lies after the position. For example, size 100, position
        // 40 and delete 80 give remaining 60, to_delete 60 and after 0.
        size_t remaining = size > pos ? size - pos : 0;
        size_t to_delete = delete_size < remaining ? delete_size : remaining;
        size_t after = remaining - to_delete;

        // The head is copied by rewinding and copying pos bytes, which leaves the source back at
        // pos.
        ok = stream_rewind(stream) && stream_copy(stream, scratch, pos) == pos;
        if(!ok) break;
        if(write_callback) {
            ok = write_callback(scratch, ctx);
            if(!ok) break;
        }
        // The end of the inserted text is where the stream will stand once the rewrite is done.
        new_position = stream_tell(scratch);
        // The deleted bytes are skipped, then the tail is appended to the scratch file.
        ok = (to_delete == 0 || stream_seek(stream, (int32_t)to_delete, StreamOffsetFromCurrent)) &&
             stream_copy(stream, scratch, after) == after;
        if(!ok) break;

        size_t new_size = stream_size(scratch);
        // The scratch content is copied over the start of the file, then the file is truncated at
        // the write position to drop stale bytes. For example, 100 bytes with 10 deleted and 3
        // inserted writes 93 bytes and cuts the last 7.
        ok = stream_rewind(scratch) && stream_rewind(stream) && stream_copy(scratch, stream, new_size) == new_size &&
             storage_file_truncate(fs->file);
        if(!ok) break;
        ok = stream_seek(stream, (int32_t)new_position, StreamOffsetFromStart);
    } while(false);

    // The scratch stream is freed and the scratch file removed whether or not the steps succeeded.
    stream_free(scratch);
    storage_common_remove(fs->storage, tavo_string_get_cstr(scratch_path));
    tavo_string_free(scratch_path);
    tavo_string_free(scratch_name);
    return ok;
}
} // namespace

Stream* file_stream_alloc(Storage* storage) {
    tavo_check(storage);
    FileStream* fs = static_cast<FileStream*>(calloc(1, sizeof(FileStream)));
    tavo_check(fs);
    fs->stream_base.vtable = &file_stream_vtable;
    fs->storage = storage;
    // The file handle is allocated here but opened only by file_stream_open.
    fs->file = storage_file_alloc(storage);
    return &fs->stream_base;
}

bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    return storage_file_open(as_file_stream(stream)->file, path, access_mode, open_mode);
}

bool file_stream_close(Stream* stream) {
    return storage_file_close(as_file_stream(stream)->file);
}

FS_Error file_stream_get_error(Stream* stream) {
    return storage_file_get_error(as_file_stream(stream)->file);
}
