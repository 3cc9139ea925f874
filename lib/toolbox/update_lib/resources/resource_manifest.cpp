#include "toolbox/update_lib/resources/resource_manifest.h"

#include "toolbox/hex.h"
#include "toolbox/stream/buffered_file_stream.h"
#include "toolbox/strint.h"

#include "tavo/core/check.h"

#include <stdlib.h>
#include <string.h>

namespace {
constexpr size_t kHashTextLength = RESOURCE_MANIFEST_HASH_SIZE * 2;
constexpr const char* kLineBlanks = " \t\r\n";
} // namespace

struct ResourceManifestReader {
    Storage* storage;
    Stream* stream;
    TavoString* linebuf;
    ResourceManifestEntry entry;
};

namespace {
void clear_entry(ResourceManifestEntry* entry) {
    entry->type = ResourceManifestEntryTypeUnknown;
    tavo_string_reset(entry->name);
    entry->size = 0;
    memset(entry->hash, 0, sizeof(entry->hash));
}

enum class LineResult { Entry, Skip, EndWalk };

// F:hash:size:path
LineResult parse_file_line(ResourceManifestEntry* entry, const char* rest) {
    const char* colon = strchr(rest, ':');
    if(!colon || (size_t)(colon - rest) != kHashTextLength) return LineResult::Skip;
    char hash_text[kHashTextLength + 1];
    memcpy(hash_text, rest, kHashTextLength);
    hash_text[kHashTextLength] = '\0';
    hex_chars_to_uint8(hash_text, entry->hash);

    char* end = nullptr;
    uint32_t size = 0;
    if(strint_to_uint32(colon + 1, &end, &size, 10) != StrintParseNoError) return LineResult::EndWalk;
    entry->size = size;
    const char* path = strchr(end, ':');
    tavo_string_set_str(entry->name, path ? path + 1 : "");
    entry->type = ResourceManifestEntryTypeFile;
    return LineResult::Entry;
}

LineResult parse_line(ResourceManifestEntry* entry, TavoString* line) {
    tavo_string_trim(line, kLineBlanks);
    if(tavo_string_size(line) < 2) return LineResult::Skip;
    const char* text = tavo_string_get_cstr(line);
    switch(text[0]) {
    case 'V': entry->type = ResourceManifestEntryTypeVersion; break;
    case 'T': entry->type = ResourceManifestEntryTypeTimestamp; break;
    case 'D': entry->type = ResourceManifestEntryTypeDirectory; break;
    case 'F': return parse_file_line(entry, text + 2);
    default: return LineResult::Skip;
    }
    tavo_string_set_str(entry->name, text + 2);
    return LineResult::Entry;
}
} // namespace

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage) {
    tavo_check(storage);
    ResourceManifestReader* reader = static_cast<ResourceManifestReader*>(calloc(1, sizeof(ResourceManifestReader)));
    tavo_check(reader);
    reader->storage = storage;
    reader->stream = buffered_file_stream_alloc(storage);
    reader->linebuf = tavo_string_alloc();
    reader->entry.name = tavo_string_alloc();
    return reader;
}

void resource_manifest_reader_free(ResourceManifestReader* reader) {
    tavo_check(reader);
    buffered_file_stream_close(reader->stream);
    stream_free(reader->stream);
    tavo_string_free(reader->linebuf);
    tavo_string_free(reader->entry.name);
    free(reader);
}

bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename) {
    tavo_check(reader && filename);
    return buffered_file_stream_open(reader->stream, filename, FSAM_READ, FSOM_OPEN_EXISTING);
}

ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader) {
    tavo_check(reader);
    clear_entry(&reader->entry);
    while(stream_read_line(reader->stream, reader->linebuf)) {
        // Parsing starts from a clean entry for every line.
        clear_entry(&reader->entry);
        switch(parse_line(&reader->entry, reader->linebuf)) {
        case LineResult::Entry: return &reader->entry;
        case LineResult::EndWalk: return nullptr;
        case LineResult::Skip: break;
        }
    }
    clear_entry(&reader->entry);
    return nullptr;
}

ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader) {
    tavo_check(reader);
    size_t position = stream_tell(reader->stream);
    bool at_end = stream_eof(reader->stream);
    int steps = at_end ? 1 : 2;
    while(steps > 0) {
        if(!stream_seek_to_char(reader->stream, '\n', StreamDirectionBackward)) break;
        if(stream_tell(reader->stream) < position - 1) steps--;
    }
    if(steps == 1) {
        stream_rewind(reader->stream);
    } else if(steps == 2) {
        stream_seek(reader->stream, (int32_t)position, StreamOffsetFromStart);
        return nullptr;
    } else {
        // Stand right after the line feed, at the start of the wanted line.
        stream_seek(reader->stream, 1, StreamOffsetFromCurrent);
    }
    ResourceManifestEntry* entry = resource_manifest_reader_next(reader);
    if(at_end) stream_seek(reader->stream, -1, StreamOffsetFromCurrent);
    return entry;
}

bool resource_manifest_rewind(ResourceManifestReader* reader) {
    tavo_check(reader);
    return stream_rewind(reader->stream);
}
