// Fuzz target fuzz_session_files: the input as the update session file and as the pointer file.
// Beyond not crashing: a session file that loads cleanly, with missing switches written back, loads
// again to the same switches; a pointer is at most 255 bytes and is the start of the file's text.
#include "toolbox/update_lib/update_manifest.h"
#include "toolbox/update_lib/updater_session.h"

#include "fuzz_storage.h"

#include <cstdlib>
#include <cstring>

namespace {
bool same(const UpdaterSessionConfig& a, const UpdaterSessionConfig& b) {
    return a.do_update_u5_firmware == b.do_update_u5_firmware && a.do_update_917_firmware == b.do_update_917_firmware &&
           a.do_update_917_radio_stack == b.do_update_917_radio_stack && a.do_update_resources == b.do_update_resources;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStorage fuzz;
    fuzz.write(".update_session.json", data, size);
    fuzz.write(".sys_update.txt", data, size);

    UpdaterSessionConfig first;
    memset(&first, 0xA5, sizeof(first));
    if(updater_session_config_load(&first)) {
        UpdaterSessionConfig again;
        memset(&again, 0x5A, sizeof(again));
        if(!updater_session_config_load(&again) || !same(first, again)) abort();
    }

    TavoString* path = tavo_string_alloc();
    if(update_config_read_pointer_file(fuzz.storage(), path)) {
        const size_t length = tavo_string_size(path);
        if(length > 255 || length > size || memcmp(tavo_string_get_cstr(path), data, length) != 0) abort();
    }
    tavo_string_free(path);
    return 0;
}
