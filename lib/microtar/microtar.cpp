/*
 * Reads ustar archives through caller-supplied read, seek and close operations. mtar_foreach seeks
 * to the start, reads one 512-byte header at a time, and validates and parses it with
 * mtar_parse_header before handing the entry to a callback. Inside the callback, data_remaining
 * counts the entry's unread bytes, which mtar_read_data draws from the stream. The walk then seeks
 * past the padded data to the next header, with position tracking the stream.
 */
#include "microtar/microtar.h"

#include <string.h>

namespace {
constexpr size_t kNameOffset = 0;
constexpr size_t kNameSize = 100;
constexpr size_t kModeOffset = 100;
constexpr size_t kModeSize = 8;
constexpr size_t kSizeOffset = 124;
constexpr size_t kSizeSize = 12;
constexpr size_t kMtimeOffset = 136;
constexpr size_t kMtimeSize = 12;
constexpr size_t kChecksumOffset = 148;
constexpr size_t kChecksumSize = 8;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345;
constexpr size_t kPrefixSize = 155;

// Octal field: leading blanks, digits, then NUL or blanks to the end of the field.
bool parse_octal(const uint8_t* field, size_t size, uint64_t* value) {
    // For example, "0000644\0" gives 420. A field that is all NUL or blanks has no digits and
    // fails, and so does "12a", because only blanks or NUL may follow the digits.
    size_t i = 0;
    while(i < size && field[i] == ' ') i++;
    uint64_t result = 0;
    size_t digits = 0;
    for(; i < size && field[i] >= '0' && field[i] <= '7'; i++, digits++) {
        // Eleven or twelve octal digits never pass 2^36; anything longer is not a tar number.
        if(digits >= 12) return false;
        result = (result << 3) | (uint64_t)(field[i] - '0');
    }
    for(; i < size; i++) {
        if(field[i] != ' ' && field[i] != '\0') return false;
    }
    if(digits == 0) return false;
    *value = result;
    return true;
}

bool field_empty(const uint8_t* field, size_t size) {
    for(size_t i = 0; i < size; i++) {
        if(field[i] != '\0') return false;
    }
    return true;
}

// A 100-byte name that fills its whole field has no terminator, so the length stops at the field
// size.
size_t bounded_length(const uint8_t* text, size_t size) {
    size_t length = 0;
    while(length < size && text[length] != '\0') length++;
    return length;
}

int32_t seek_to(mtar_t* tar, uint64_t offset) {
    int32_t error = tar->ops->seek(tar->stream, offset);
    if(error != MTAR_ESUCCESS) return error;
    tar->position = offset;
    return MTAR_ESUCCESS;
}
} // namespace

void mtar_init(mtar_t* tar, int32_t access, const mtar_ops_t* ops, void* stream) {
    memset(tar, 0, sizeof(*tar));
    tar->ops = ops;
    tar->stream = stream;
    tar->access = access;
    tar->is_open = true;
}

bool mtar_is_open(const mtar_t* tar) {
    return tar->is_open;
}

int32_t mtar_access_mode(const mtar_t* tar) {
    return tar->access;
}

// A second close returns success without calling the operation again, and a table without close
// succeeds.
int32_t mtar_close(mtar_t* tar) {
    if(!tar->is_open) return MTAR_ESUCCESS;
    tar->is_open = false;
    return tar->ops->close ? tar->ops->close(tar->stream) : (int32_t)MTAR_ESUCCESS;
}

int32_t mtar_parse_header(const uint8_t* block, mtar_header_t* header) {
    if(field_empty(block + kChecksumOffset, kChecksumSize)) return MTAR_ENULLRECORD;
    uint64_t stored = 0;
    if(!parse_octal(block + kChecksumOffset, kChecksumSize, &stored)) return MTAR_EBADCHKSUM;
    // The checksum is the byte sum of the whole block, with its own 8 bytes counted as blanks. 512
    // bytes of at most 255 each stay under 131,000.
    uint64_t sum = 0;
    for(size_t i = 0; i < MTAR_BLOCK_SIZE; i++) {
        bool in_field = i >= kChecksumOffset && i < kChecksumOffset + kChecksumSize;
        sum += in_field ? (uint8_t)' ' : block[i];
    }
    if(sum != stored) return MTAR_EBADCHKSUM;

    memset(header, 0, sizeof(*header));
    uint64_t mode = 0;
    // A bad mode or mtime becomes 0, but a bad size rejects the header, because the walk needs the
    // size to find the next one.
    if(!parse_octal(block + kModeOffset, kModeSize, &mode)) mode = 0;
    header->mode = (uint32_t)mode;
    if(!parse_octal(block + kSizeOffset, kSizeSize, &header->size)) return MTAR_EBADNUMBER;
    if(!parse_octal(block + kMtimeOffset, kMtimeSize, &header->mtime)) header->mtime = 0;
    // A NUL type byte counts as a regular file.
    header->type = block[kTypeOffset] == '\0' ? (char)MTAR_TREG : (char)block[kTypeOffset];

    size_t name_length = bounded_length(block + kNameOffset, kNameSize);
    // Only five bytes of the magic are compared, so "ustar" followed by NUL or a blank both take
    // the prefix.
    size_t used = 0;
    // ustar keeps the leading folders of a long name in the prefix field.
    if(memcmp(block + kMagicOffset, "ustar", 5) == 0) {
        size_t prefix_length = bounded_length(block + kPrefixOffset, kPrefixSize);
        if(prefix_length > 0) {
            memcpy(header->name, block + kPrefixOffset, prefix_length);
            header->name[prefix_length] = '/';
            used = prefix_length + 1;
        }
    }
    // For example, prefix "a/b" and name "c.txt" give "a/b/c.txt".
    memcpy(header->name + used, block + kNameOffset, name_length);
    header->name[used + name_length] = '\0';
    return MTAR_ESUCCESS;
}

int32_t mtar_foreach(mtar_t* tar, mtar_foreach_cb callback, void* param) {
    int32_t error = seek_to(tar, 0);
    if(error != MTAR_ESUCCESS) return error;
    uint8_t block[MTAR_BLOCK_SIZE];
    for(;;) {
        uint64_t header_position = tar->position;
        int32_t got = tar->ops->read(tar->stream, block, sizeof(block));
        // A short read returns EREADFAIL, and a negative result from the operation is passed on as
        // is.
        if(got != (int32_t)sizeof(block)) return got < 0 ? got : (int32_t)MTAR_EREADFAIL;
        tar->position += sizeof(block);
        error = mtar_parse_header(block, &tar->header);
        // The all-NUL checksum field of the end block ends the walk with success.
        if(error == MTAR_ENULLRECORD) return MTAR_ESUCCESS;
        if(error != MTAR_ESUCCESS) return error;

        // Data is padded to whole blocks. Size 1000 gives 1024, so a header at 0 puts the next one
        // at 1536, and size 0 puts the next one right after the header.
        uint64_t padded = (tar->header.size + MTAR_BLOCK_SIZE - 1) / MTAR_BLOCK_SIZE * MTAR_BLOCK_SIZE;
        uint64_t next = header_position + MTAR_BLOCK_SIZE + padded;
        tar->data_remaining = tar->header.size;
        int32_t answer = callback(tar, &tar->header, param);
        // Resetting this means mtar_read_data reads nothing outside a callback.
        tar->data_remaining = 0;
        if(answer != 0) return answer;
        // The seek is skipped when the stream already stands at the next header, as after an empty
        // entry.
        if(tar->position != next) {
            error = seek_to(tar, next);
            if(error != MTAR_ESUCCESS) return error;
        }
    }
}

int32_t mtar_read_data(mtar_t* tar, void* buffer, size_t size) {
    // The size is clamped to the rest of the entry and to INT32_MAX, so the count fits the return
    // type.
    if(size > tar->data_remaining) size = (size_t)tar->data_remaining;
    if(size > INT32_MAX) size = INT32_MAX;
    if(size == 0) return 0;
    int32_t got = tar->ops->read(tar->stream, buffer, size);
    if(got < 0) return got;
    // After a short or failed read, neither counter moves.
    if((size_t)got != size) return MTAR_EREADFAIL;
    tar->position += size;
    tar->data_remaining -= size;
    return got;
}

bool mtar_eof_data(const mtar_t* tar) {
    return tar->data_remaining == 0;
}
