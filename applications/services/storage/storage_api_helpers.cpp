// The parts of the storage API that read a handle's own fields or are built on other API calls. The
// device's client API and the host-folder storage of the host tools both use them.
#include "filesystem_api_internal.h"
#include "storage.h"

#include "tavo/core/check.h"
#include "tavo/core/string.h"

#include <string.h>

bool storage_file_is_open(File* file) {
    tavo_check(file);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    tavo_check(file);
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    tavo_check(file);
    return file->error_id;
}

const char* storage_error_get_desc(FS_Error error_id) {
    return filesystem_api_error_get_desc(error_id);
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo info = {};
    return storage_common_stat(storage, path, &info) == FSE_OK && !file_info_is_dir(&info);
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    FS_Error result = storage_common_mkdir(storage, path);
    return result == FSE_OK || result == FSE_EXIST;
}

void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    TavoString* nextfilename,
    uint8_t max_len) {
    tavo_check(storage && dirname && filename && fileextension && nextfilename);
    TavoString* candidate = tavo_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    uint16_t counter = 0;
    while(storage_common_stat(storage, tavo_string_get_cstr(candidate), NULL) == FSE_OK) {
        counter++;
        tavo_string_printf(candidate, "%s/%s%d%s", dirname, filename, counter, fileextension);
    }
    if(counter && max_len > strlen(filename)) tavo_string_printf(nextfilename, "%s%d", filename, counter);
    else tavo_string_printf(nextfilename, "%s", filename);
    tavo_string_free(candidate);
}
