/*
 * Reads an open file whole into a NUL-terminated heap buffer, checking its size against a cap
 * before anything is allocated.
 */
#include "toolbox/whole_file.h"

#include "tavo/core/check.h"

#include <stdlib.h>

WholeFileRead whole_file_read(File* file, size_t max_size, char** text, size_t* size) {
    tavo_check(file && text && size);
    uint64_t file_size = storage_file_size(file);
    if(file_size == 0) return WholeFileReadEmpty;
    if(file_size > max_size) return WholeFileReadTooLarge;
    // The extra zeroed byte ends the text with a NUL; for example, a 100-byte file gets a 101-byte
    // block.
    char* buffer = static_cast<char*>(calloc(1, (size_t)file_size + 1));
    tavo_check(buffer);
    // On a short read the block is freed and neither output is touched.
    if(storage_file_read(file, buffer, (size_t)file_size) != file_size) {
        free(buffer);
        return WholeFileReadShort;
    }
    *text = buffer;
    *size = (size_t)file_size;
    return WholeFileReadOk;
}
