#include "toolbox/update_lib/dfu_file.h"

#include "fuzz_storage.h"
#include "pack_device.h"

namespace {
bool accept_page(uint8_t, const uint8_t*, uint16_t) {
    return true;
}
bool in_flash(uint32_t address) {
    return address >= kPackFlashBase && address < kPackFlashBase + kPackFlashSize;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStorage fuzz;
    Storage* storage = fuzz.with_input(data, size);
    File* file = storage_file_alloc(storage);
    if(storage_file_open(file, "/ext/input", FSAM_READ, FSOM_OPEN_EXISTING)) {
        dfu_file_validate_crc(file, nullptr, nullptr);
        // Walk every input, valid headers or not, so the element walk meets lying sizes and counts.
        uint8_t targets = dfu_file_validate_headers(file, &oxa_dfu_params);
        DfuUpdateTask task = {accept_page, nullptr, size % 2 ? in_flash : nullptr, nullptr};
        bool placed = dfu_file_check_targets(&task, file, targets ? targets : 4);
        bool processed = dfu_file_process_targets(&task, file, targets ? targets : 4);
        // The check runs before the first erase: a file it lets through must not fail half-way.
        if(placed && !processed) __builtin_trap();
    }
    storage_file_free(file);
    return 0;
}
