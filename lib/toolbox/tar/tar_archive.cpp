/*
 * Opens tar archives held in storage, either plain or compressed with gzip or heatshrink, and
 * reads or writes them through microtar using one of two operation tables. Plain archives hand
 * microtar the file directly; compressed ones hand it a decoder that yields decompressed bytes and
 * can only rewind or move forward. Auto mode first sniffs the file's leading bytes to choose the
 * mode. Extraction walks the entries with mtar_foreach, letting a caller filter skip entries,
 * refusing ".." paths, making folders and copying regular files in 16 KiB chunks. Calls go alloc,
 * open, then unpack, check or progress, then free, which closes the archive.
 */
#include "toolbox/tar/tar_archive.h"

#include "microtar/microtar.h"
#include "toolbox/compress.h"
#include "toolbox/path.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <stdlib.h>
#include <string.h>

#define TAG "TarArch"

namespace {
// Heap buffer used per extracted file, allocated and released within one
// archive_extract_current_file call.
constexpr size_t kExtractBufferSize = 16384;
constexpr uint16_t kHeatshrinkInputBufferSize = 0x4000;
// An output file open is tried up to this many times, with a delay through the hook after each
// failure.
constexpr int kOpenAttempts = 10;
constexpr uint32_t kOpenRetryDelayMs = 25;
constexpr uint32_t kHeatshrinkMagic = 0x53445348; // "HSDS"
constexpr uint8_t kGzipSignature[3] = {0x1F, 0x8B, 0x08};
// The ustar magic sits at byte 257 of the first header block.
constexpr char kUstarSignature[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};
constexpr uint32_t kUstarSignatureOffset = 257;

// Layout of the bytes at the start of a heatshrink archive. The window and look-ahead sizes read
// here configure the decoder.
struct __attribute__((packed)) HeatshrinkStreamHeader {
    uint32_t magic;
    uint8_t version;
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
};
static_assert(sizeof(HeatshrinkStreamHeader) == 7);

// The stream handed to microtar for compressed archives. header_skip is the file offset where
// compressed data begins: 0 for gzip, 7 for heatshrink. It is used when rewinding.
struct CompressStream {
    File* stream;
    CompressStreamDecoder* decoder;
    uint32_t header_skip;
};

void no_delay(uint32_t) {
}

// Process-wide; shared by every archive and replaced with tar_archive_set_delay_hook.
TarArchiveDelayHook delay_hook = no_delay;
} // namespace

// stream is allocated once with the archive and reused by each open; it is closed through the ops
// on free. calloc leaves the microtar state zeroed until tar_archive_open initializes it.
struct TarArchive {
    Storage* storage;
    File* stream;
    mtar_t tar;
    tar_unpack_file_cb unpack_cb;
    void* unpack_cb_context;
};

namespace {
struct TarArchiveDirectoryOpParams {
    TarArchive* archive;
    const char* work_dir;
    TarArchiveNameConverter converter;
};

// Plain archives: the reader talks to the file directly.

int32_t mtar_storage_file_read(void* stream, void* data, size_t size) {
    // Reports a short read as a failure, so microtar never works with a partial block.
    return storage_file_read(static_cast<File*>(stream), data, size) == size ? (int32_t)size : (int32_t)MTAR_EREADFAIL;
}

int32_t mtar_storage_file_write(void* stream, const void* data, size_t size) {
    return storage_file_write(static_cast<File*>(stream), data, size) == size ? (int32_t)size : (int32_t)MTAR_EWRITEFAIL;
}

int32_t mtar_storage_file_seek(void* stream, uint64_t offset) {
    // Storage seeks take a 32-bit offset, so larger offsets fail instead of being truncated.
    if(offset > UINT32_MAX) return MTAR_ESEEKFAIL;
    return storage_file_seek(static_cast<File*>(stream), (uint32_t)offset, true) ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
}

int32_t mtar_storage_file_close(void* stream) {
    if(stream) storage_file_close(static_cast<File*>(stream));
    return MTAR_ESUCCESS;
}

// Positional initializer in the order read, write, seek, close.
const mtar_ops_t filesystem_ops = {
    mtar_storage_file_read,
    mtar_storage_file_write,
    mtar_storage_file_seek,
    mtar_storage_file_close,
};

// Compressed archives: the reader sees decompressed bytes.

int32_t file_read_cb(void* context, uint8_t* buffer, size_t size) {
    // Passes the storage count through unchanged, including short counts at the end of the file.
    return (int32_t)storage_file_read(static_cast<File*>(context), buffer, size);
}

int32_t mtar_compressed_read(void* stream, void* data, size_t size) {
    CompressStream* cs = static_cast<CompressStream*>(stream);
    // Progress is measured by the decoder's position, because the read call reports only success
    // or failure.
    size_t before = compress_stream_decoder_tell(cs->decoder);
    // A gzip read may come back short at the end of the stream; the reader needs every byte.
    if(!compress_stream_decoder_read(cs->decoder, static_cast<uint8_t*>(data), size) ||
       compress_stream_decoder_tell(cs->decoder) - before != size) {
        return MTAR_EREADFAIL;
    }
    return (int32_t)size;
}

// Rewinding to 0 seeks the file back to the start of compressed data and resets the decoder. Any
// other target must not lie behind the current position: from 1024, a seek to 2048 decodes ahead,
// while 512 fails.
int32_t mtar_compressed_seek(void* stream, uint64_t offset) {
    CompressStream* cs = static_cast<CompressStream*>(stream);
    if(offset == 0) {
        if(!storage_file_seek(cs->stream, cs->header_skip, true)) return MTAR_ESEEKFAIL;
        return compress_stream_decoder_reset(cs->decoder) ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
    }
    if(offset > SIZE_MAX || offset < compress_stream_decoder_tell(cs->decoder)) return MTAR_ESEEKFAIL;
    return compress_stream_decoder_seek(cs->decoder, (size_t)offset) ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
}

// Frees the decoder and this wrapper and closes the file; the File object itself stays with the
// archive until tar_archive_free.
int32_t mtar_compressed_close(void* stream) {
    CompressStream* cs = static_cast<CompressStream*>(stream);
    compress_stream_decoder_free(cs->decoder);
    storage_file_close(cs->stream);
    free(cs);
    return MTAR_ESUCCESS;
}

const mtar_ops_t compress_ops = {
    mtar_compressed_read,
    nullptr,
    mtar_compressed_seek,
    mtar_compressed_close,
};

// A file too short to hold the signature at that offset fails the read and counts as no match.
bool signature_at(File* file, uint32_t offset, const void* signature, size_t size) {
    uint8_t buffer[8];
    tavo_check(size <= sizeof(buffer));
    if(!storage_file_seek(file, offset, true)) return false;
    if(storage_file_read(file, buffer, size) != size) return false;
    return memcmp(buffer, signature, size) == 0;
}

// Uses its own File so the archive's stream stays unopened. It returns false only when the file
// cannot be opened; an unrecognized format is treated as plain tar.
bool detect_archive_mode(Storage* storage, const char* path, TarOpenMode* mode) {
    File* file = storage_file_alloc(storage);
    bool ok = storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    if(!ok) {
        TAVO_LOG_E(TAG, "Cannot open file: %s", path);
    } else {
        const uint32_t magic = kHeatshrinkMagic;
        // Compared in the machine's byte order, the same way the heatshrink header's magic field
        // is read in tar_archive_open.
        if(signature_at(file, 0, &magic, sizeof(magic))) {
            TAVO_LOG_D(TAG, "Heatshrink detected");
            *mode = TarOpenModeReadHeatshrink;
        } else if(signature_at(file, 0, kGzipSignature, sizeof(kGzipSignature))) {
            TAVO_LOG_D(TAG, "Gzip detected");
            *mode = TarOpenModeReadGzip;
        } else if(signature_at(file, kUstarSignatureOffset, kUstarSignature, sizeof(kUstarSignature))) {
            TAVO_LOG_D(TAG, "Tarball detected");
            *mode = TarOpenModeRead;
        } else {
            TAVO_LOG_W(TAG, "File format cannot be recognized, assuming TAR");
            *mode = TarOpenModeRead;
        }
    }
    storage_file_free(file);
    return ok;
}

bool archive_extract_current_file(TarArchive* archive, const char* dst_path) {
    File* out = storage_file_alloc(archive->storage);
    uint8_t* buffer = static_cast<uint8_t*>(malloc(kExtractBufferSize));
    tavo_check(buffer);

    bool opened = false;
    // Counts down from 9 so each log line shows the attempts still left.
    for(int attempts_left = kOpenAttempts - 1; attempts_left >= 0; attempts_left--) {
        opened = storage_file_open(out, dst_path, FSAM_WRITE, FSOM_CREATE_ALWAYS);
        if(opened) break;
        TAVO_LOG_W(TAG, "Failed to open '%s', reties: %d", dst_path, attempts_left);
        // Closes the failed handle so the next open starts from a closed file.
        storage_file_close(out);
        delay_hook(kOpenRetryDelayMs);
    }

    bool ok = opened;
    // Stops at the entry's end of data. A read returning zero or less ends the copy as a failure.
    while(ok && !mtar_eof_data(&archive->tar)) {
        int32_t got = mtar_read_data(&archive->tar, buffer, kExtractBufferSize);
        if(got <= 0) {
            ok = false;
        } else if(storage_file_write(out, buffer, (size_t)got) != (size_t)got) {
            // A full volume stores what fits and answers with a short count but no error.
            TAVO_LOG_E(TAG, "Short write to '%s': %s", dst_path, storage_error_get_desc(storage_file_get_error(out)));
            ok = false;
        }
    }
    // Reached on every path, including when all open attempts failed, so the file and buffer are
    // always released.
    storage_file_free(out);
    free(buffer);
    return ok;
}

// Looks for a path component that is exactly "..", with any run of slashes separating components.
// "a/../b" and ".." match; "a..b", "..a" and ".../x" do not.
bool has_parent_step(const char* name) {
    for(const char* p = name; *p;) {
        while(*p == '/') p++;
        size_t len = strcspn(p, "/");
        if(len == 2 && p[0] == '.' && p[1] == '.') return true;
        p += len;
    }
    return false;
}

// Returning 0 moves mtar_foreach on to the next entry, so skipped entries pass silently. A nonzero
// return stops the walk and makes tar_archive_unpack_to fail.
int32_t archive_extract_foreach_cb(mtar_t* tar, const mtar_header_t* header, void* param) {
    (void)tar;
    TarArchiveDirectoryOpParams* op = static_cast<TarArchiveDirectoryOpParams*>(param);
    TarArchive* archive = op->archive;
    bool is_directory = header->type == MTAR_TDIR;

    // The filter sees the raw entry name before the path and type checks.
    if(archive->unpack_cb && !archive->unpack_cb(header->name, is_directory, archive->unpack_cb_context)) {
        TAVO_LOG_W(TAG, "filter: skipping entry \"%s\"", header->name);
        return 0;
    }

    // Archives come from outside; a ".." step could write over files beside the destination.
    if(has_parent_step(header->name)) {
        TAVO_LOG_W(TAG, "not extracting unsafe path \"%s\"", header->name);
        return 0;
    }

    if(is_directory) {
        // A root folder entry has nothing to create under the destination.
        if(strcmp(header->name, "/") == 0) return 0;
        TavoString* full = tavo_string_alloc();
        // Folder names are joined unconverted; only regular file names go through the converter.
        path_concat(op->work_dir, header->name, full);
        bool made = storage_simply_mkdir(archive->storage, tavo_string_get_cstr(full));
        tavo_string_free(full);
        return made ? 0 : -1;
    }

    // Links and other entry types are skipped without failing the extraction.
    if(header->type != MTAR_TREG) {
        TAVO_LOG_W(TAG, "not extracting unsupported type \"%s\"", header->name);
        return 0;
    }

    TAVO_LOG_D(TAG, "Extracting %u bytes to '%s'", (unsigned)header->size, header->name);
    TavoString* name = tavo_string_alloc_set_str(header->name);
    // The converter may rewrite the name in place before it is joined to the destination.
    if(op->converter) op->converter(name);
    TavoString* full = tavo_string_alloc();
    path_concat(op->work_dir, tavo_string_get_cstr(name), full);
    bool ok = archive_extract_current_file(archive, tavo_string_get_cstr(full));
    tavo_string_free(full);
    tavo_string_free(name);
    return ok ? 0 : -1;
}
// Reading through every entry's data is the only proof for a compressed archive; a plain one
// proves it by its size, without reading data that extraction reads again.
struct TarArchiveCheckParams {
    bool plain;
    uint64_t file_size;
};

// Returning MTAR_ESUCCESS continues the walk. For plain archives an entry passes when its end fits
// in the file: at position 512 with size 1000, a 1200-byte file fails because 1512 > 1200.
int32_t archive_check_foreach_cb(mtar_t* tar, const mtar_header_t* header, void* param) {
    const TarArchiveCheckParams* check = static_cast<const TarArchiveCheckParams*>(param);
    if(check->plain) return tar->position + header->size <= check->file_size ? MTAR_ESUCCESS : MTAR_EREADFAIL;
    uint8_t chunk[MTAR_BLOCK_SIZE];
    while(!mtar_eof_data(tar)) {
        int32_t got = mtar_read_data(tar, chunk, sizeof(chunk));
        // A zero-byte read before the data ends is reported as a read failure, so a truncated
        // stream cannot pass.
        if(got <= 0) return got < 0 ? got : static_cast<int32_t>(MTAR_EREADFAIL);
    }
    return MTAR_ESUCCESS;
}
} // namespace

void tar_archive_set_delay_hook(TarArchiveDelayHook hook) {
    // Null puts back the no-op delay.
    delay_hook = hook ? hook : no_delay;
}

TarArchive* tar_archive_alloc(Storage* storage) {
    tavo_check(storage);
    TarArchive* archive = static_cast<TarArchive*>(calloc(1, sizeof(TarArchive)));
    tavo_check(archive);
    archive->storage = storage;
    archive->stream = storage_file_alloc(storage);
    return archive;
}

bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode) {
    tavo_check(archive && path);
    // Auto mode is resolved to a concrete mode before anything is opened; if the sniffing open
    // fails, so does this call.
    if(mode == TarOpenModeReadAuto && !detect_archive_mode(archive->storage, path, &mode)) return false;

    FS_AccessMode access;
    FS_OpenMode open_mode;
    int32_t mtar_access;
    switch(mode) {
    case TarOpenModeRead:
    case TarOpenModeReadGzip:
    case TarOpenModeReadHeatshrink:
        access = FSAM_READ;
        open_mode = FSOM_OPEN_EXISTING;
        mtar_access = MTAR_READ;
        break;
    case TarOpenModeWrite:
        access = FSAM_WRITE;
        open_mode = FSOM_CREATE_ALWAYS;
        mtar_access = MTAR_WRITE;
        break;
    // Any other mode value fails here before the file is touched.
    default: return false;
    }

    File* file = archive->stream;
    if(!storage_file_open(file, path, access, open_mode)) {
        // Closes the file so the archive's File can be reused for another open.
        storage_file_close(file);
        return false;
    }

    switch(mode) {
    case TarOpenModeRead:
    case TarOpenModeWrite: mtar_init(&archive->tar, mtar_access, &filesystem_ops, file); break;
    case TarOpenModeReadGzip: {
        CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeGzip, nullptr, file_read_cb, file);
        if(!decoder) {
            storage_file_close(file);
            return false;
        }
        CompressStream* cs = static_cast<CompressStream*>(calloc(1, sizeof(CompressStream)));
        tavo_check(cs);
        *cs = {file, decoder, 0};
        mtar_init(&archive->tar, mtar_access, &compress_ops, cs);
        break;
    }
    case TarOpenModeReadHeatshrink: {
        HeatshrinkStreamHeader header = {};
        // Reading the 7-byte header leaves the file at the compressed data, where the decoder must
        // start.
        if(storage_file_read(file, &header, sizeof(header)) != sizeof(header) || header.magic != kHeatshrinkMagic) {
            storage_file_close(file);
            return false;
        }
        CompressConfigHeatshrink config = {header.window_sz2, header.lookahead_sz2, kHeatshrinkInputBufferSize};
        CompressStreamDecoder* decoder =
            compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, file_read_cb, file);
        // Window and look-ahead sizes the decoder refuses come from a damaged header.
        if(!decoder) {
            storage_file_close(file);
            return false;
        }
        CompressStream* cs = static_cast<CompressStream*>(calloc(1, sizeof(CompressStream)));
        tavo_check(cs);
        *cs = {file, decoder, sizeof(HeatshrinkStreamHeader)};
        mtar_init(&archive->tar, mtar_access, &compress_ops, cs);
        break;
    }
    default: tavo_crash("unreachable");
    }
    return true;
}

void tar_archive_free(TarArchive* archive) {
    tavo_check(archive);
    // Closing through microtar's ops closes the file and, for compressed archives, frees the
    // decoder too.
    if(mtar_is_open(&archive->tar)) mtar_close(&archive->tar);
    storage_file_free(archive->stream);
    free(archive);
}

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context) {
    tavo_check(archive);
    archive->unpack_cb = callback;
    archive->unpack_cb_context = context;
}

// Reports bytes of the underlying file rather than decompressed bytes, so progress for compressed
// archives follows the compressed size. Both values are cast to 32 bits.
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total) {
    tavo_check(archive);
    if(mtar_access_mode(&archive->tar) != MTAR_READ) return false;
    if(processed) *processed = (int32_t)storage_file_tell(archive->stream);
    if(total) *total = (int32_t)storage_file_size(archive->stream);
    return true;
}

bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter) {
    tavo_check(archive && destination);
    tavo_check(mtar_is_open(&archive->tar));
    TAVO_LOG_I(TAG, "Restoring '%s'", destination);
    TarArchiveDirectoryOpParams params = {archive, destination, converter};
    // True only when every entry callback returned 0.
    return mtar_foreach(&archive->tar, archive_extract_foreach_cb, &params) == 0;
}

bool tar_archive_check(TarArchive* archive) {
    tavo_check(archive);
    tavo_check(mtar_is_open(&archive->tar));
    if(mtar_access_mode(&archive->tar) != MTAR_READ) return false;
    // An archive counts as plain when microtar uses the direct file ops, and only then is the size
    // shortcut taken.
    TarArchiveCheckParams check = {archive->tar.ops == &filesystem_ops, storage_file_size(archive->stream)};
    int32_t result = mtar_foreach(&archive->tar, archive_check_foreach_cb, &check);
    if(result != MTAR_ESUCCESS) TAVO_LOG_E(TAG, "Archive cannot be read to its end: %ld", (long)result);
    return result == MTAR_ESUCCESS;
}
