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
// An F line is its type, a 32-digit hash, a size of up to 10 digits and a path of a few FAT names; a
// longer line is damaged, and is skipped without holding more than this in memory.
constexpr size_t kLineMaxLength = 1024;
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

namespace {
// Reads the line at the current position into the entry; false at the end of the file.
bool read_line_entry(ResourceManifestReader* reader, LineResult* result) {
    bool too_long = false;
    if(!stream_read_line_limited(reader->stream, reader->linebuf, kLineMaxLength, &too_long)) return false;
    // Parsing starts from a clean entry for every line.
    clear_entry(&reader->entry);
    *result = too_long ? LineResult::Skip : parse_line(&reader->entry, reader->linebuf);
    return true;
}

// Start of the line that holds the byte before `position`.
size_t line_start_before(Stream* stream, size_t position) {
    stream_seek(stream, (int32_t)(position - 1), StreamOffsetFromStart);
    if(!stream_seek_to_char(stream, '\n', StreamDirectionBackward)) return 0;
    return stream_tell(stream) + 1;
}
} // namespace

ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader) {
    tavo_check(reader);
    clear_entry(&reader->entry);
    LineResult result = LineResult::Skip;
    while(read_line_entry(reader, &result)) {
        if(result == LineResult::Entry) return &reader->entry;
        if(result == LineResult::EndWalk) break;
    }
    clear_entry(&reader->entry);
    return nullptr;
}

// Steps back line by line and reads each line on its own, so that a line that is no entry (an empty or
// damaged one) is stepped over backwards too instead of reading forwards into the entry returned last,
// which would hand out that entry again and again.
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader) {
    tavo_check(reader);
    Stream* stream = reader->stream;
    size_t position = stream_tell(stream);
    bool at_end = stream_eof(stream);
    clear_entry(&reader->entry);
    if(position == 0) return nullptr;
    // At the end the last line is the one wanted; otherwise the stream stands in or right after the line
    // returned last, and the wanted line is the one before it.
    size_t start = line_start_before(stream, position);
    for(bool step = !at_end;; step = true) {
        if(step) {
            if(start == 0) break;
            start = line_start_before(stream, start);
        }
        stream_seek(stream, (int32_t)start, StreamOffsetFromStart);
        LineResult result = LineResult::Skip;
        if(!read_line_entry(reader, &result) || result == LineResult::EndWalk) break;
        if(result == LineResult::Entry) {
            // A last line without a line feed leaves the stream at the end; stand inside it again so
            // that the next step back starts from this line.
            if(stream_eof(stream)) stream_seek(stream, -1, StreamOffsetFromCurrent);
            return &reader->entry;
        }
    }
    clear_entry(&reader->entry);
    stream_seek(stream, (int32_t)position, StreamOffsetFromStart);
    return nullptr;
}

bool resource_manifest_rewind(ResourceManifestReader* reader) {
    tavo_check(reader);
    return stream_rewind(reader->stream);
}
