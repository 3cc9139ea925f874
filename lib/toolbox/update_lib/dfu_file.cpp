#include "toolbox/update_lib/dfu_file.h"

#include "toolbox/crc32_calc.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <stdlib.h>
#include <string.h>

#define TAG "DfuFile"

// Provided by the hardware layer: page index of a flash address, or -1.
extern "C" int16_t tavo_hal_flash_get_page_number(uint32_t address);

static_assert(sizeof(DfuPrefix) == DFU_FILE_PREFIX_SIZE);
static_assert(sizeof(TargetPrefix) == DFU_FILE_TARGET_PREFIX_SIZE);
static_assert(sizeof(ImageElementHeader) == DFU_FILE_ELEMENT_HEADER_SIZE);
static_assert(sizeof(DfuSuffix) == DFU_FILE_SUFFIX_SIZE);

const DfuValidationParams oxa_dfu_params = {0x0483, 0xDF11, 0xFFFF};

namespace {
constexpr uint32_t kCrcResidue = 0xFFFFFFFF;
constexpr uint32_t kPageAlignMask = DFU_FILE_PAGE_SIZE - 1;

void report(const DfuUpdateTask* task, uint8_t percent) {
    if(task->progress_cb) task->progress_cb(percent, task->context);
}

enum class ElementPlace { Inside, Outside, Across };

// Where an element lies against the writable flash, judged by its first and its last byte. An
// element that reaches across a bound cannot be written whole: skipping it would leave the firmware
// partly written behind a successful update, so it is refused instead.
ElementPlace element_place(const DfuUpdateTask* task, uint32_t address, uint32_t size) {
    uint64_t end = (uint64_t)address + size;
    if(end > (uint64_t)UINT32_MAX + 1) return ElementPlace::Across;
    if(!task->address_cb) return ElementPlace::Inside;
    bool first = task->address_cb(address);
    bool last = task->address_cb(size ? (uint32_t)(end - 1) : address);
    if(first && last) return ElementPlace::Inside;
    return first || last ? ElementPlace::Across : ElementPlace::Outside;
}

bool page_of(uint32_t address, uint8_t* page) {
    // Pages are counted from the start of flash in one byte; a page beyond that cannot be named
    // and must not wrap onto a lower one.
    int16_t number = tavo_hal_flash_get_page_number(address);
    if(number < 0 || number > UINT8_MAX) return false;
    *page = (uint8_t)number;
    return true;
}

// The checks that need no element data: alignment and place. Skipped when the element lies wholly
// outside the writable flash.
DfuUpdateBlockResult element_admissible(const DfuUpdateTask* task, const ImageElementHeader* header) {
    const uint32_t address = header->dwElementAddress;
    const uint32_t size = header->dwElementSize;
    if(address & kPageAlignMask) return UpdateBlockResult_Failed;
    switch(element_place(task, address, size)) {
    case ElementPlace::Inside: return UpdateBlockResult_OK;
    case ElementPlace::Outside:
        TAVO_LOG_W(TAG, "Update task address callback failed for element at 0x%08lX, size %lu, skipping",
                   (unsigned long)address, (unsigned long)size);
        return UpdateBlockResult_Skipped;
    case ElementPlace::Across: break;
    }
    TAVO_LOG_E(TAG, "Element at 0x%08lX, size %lu reaches beyond the writable flash", (unsigned long)address,
               (unsigned long)size);
    return UpdateBlockResult_Failed;
}

DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(
    const DfuUpdateTask* task,
    File* file,
    const ImageElementHeader* header) {
    const uint32_t address = header->dwElementAddress;
    const uint32_t size = header->dwElementSize;
    report(task, 0);
    DfuUpdateBlockResult admissible = element_admissible(task, header);
    if(admissible == UpdateBlockResult_Failed) return admissible;
    if(admissible == UpdateBlockResult_Skipped) {
        storage_file_seek(file, size, false);
        report(task, 100);
        return admissible;
    }

    uint8_t* buffer = static_cast<uint8_t*>(malloc(DFU_FILE_PAGE_SIZE));
    tavo_check(buffer);
    TAVO_LOG_D(TAG, "Processing update element at 0x%08lX, size %lu", (unsigned long)address, (unsigned long)size);
    uint32_t offset = 0;
    while(offset < size) {
        uint32_t want = size - offset < DFU_FILE_PAGE_SIZE ? size - offset : DFU_FILE_PAGE_SIZE;
        size_t got = storage_file_read(file, buffer, want);
        if(got == 0) break;
        uint8_t page;
        if(!page_of(address + offset, &page)) break;
        if(!task->task_cb(page, buffer, (uint16_t)got)) break;
        offset += (uint32_t)got;
        report(task, (uint8_t)((uint64_t)offset * 100 / size));
    }
    free(buffer);
    return offset == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
}

// The same verdict as the processing pass, without reading the element's bytes: every page it
// would touch can be named, and its bytes are all in the file.
DfuUpdateBlockResult dfu_file_check_element(const DfuUpdateTask* task, File* file, const ImageElementHeader* header) {
    const uint32_t size = header->dwElementSize;
    DfuUpdateBlockResult admissible = element_admissible(task, header);
    if(admissible == UpdateBlockResult_Failed) return admissible;
    if(admissible == UpdateBlockResult_OK && size > 0) {
        uint8_t first, last;
        if(!page_of(header->dwElementAddress, &first) || !page_of(header->dwElementAddress + size - 1, &last)) {
            TAVO_LOG_E(TAG, "Element at 0x%08lX, size %lu reaches a flash page that cannot be named",
                       (unsigned long)header->dwElementAddress, (unsigned long)size);
            return UpdateBlockResult_Failed;
        }
    }
    uint64_t data_end = storage_file_tell(file) + size;
    if(data_end > storage_file_size(file) || !storage_file_seek(file, (uint32_t)data_end, true)) {
        return UpdateBlockResult_Failed;
    }
    return admissible;
}

typedef DfuUpdateBlockResult (*DfuElementHandler)(const DfuUpdateTask* task, File* file, const ImageElementHeader* header);

// `complete`: the walk must find every target and element whole (a check before anything is
// written); otherwise a short read ends the walk quietly, as the checks before it leave that to a
// badly built file.
bool dfu_file_walk(const DfuUpdateTask* task, File* file, uint8_t n_targets, DfuElementHandler handler, bool complete) {
    if(!storage_file_seek(file, DFU_FILE_PREFIX_SIZE, true)) return !complete;
    for(uint8_t target = 0; target < n_targets; target++) {
        TargetPrefix prefix;
        if(storage_file_read(file, &prefix, sizeof(prefix)) != sizeof(prefix)) return !complete;
        for(uint32_t element = 0; element < prefix.dwNbElements; element++) {
            ImageElementHeader header;
            // A count larger than the file holds ends here at the first short read.
            if(storage_file_read(file, &header, sizeof(header)) != sizeof(header)) return !complete;
            // An element ends within the file. A larger size is damage, and skipping it would step the
            // walk back over what it has read (relative seeks add in 32 bits), one element at a time.
            if(header.dwElementSize > storage_file_size(file) - storage_file_tell(file)) return false;
            if(handler(task, file, &header) == UpdateBlockResult_Failed) return false;
        }
    }
    return true;
}
} // namespace

bool dfu_file_validate_crc(File* file, DfuProgressCallback progress_cb, void* context) {
    return crc32_calc_file(file, progress_cb, context) == kCrcResidue;
}

uint8_t dfu_file_validate_headers(File* file, const DfuValidationParams* reference_params) {
    tavo_check(reference_params);
    if(!storage_file_is_open(file) || !storage_file_seek(file, 0, true)) return 0;
    uint64_t file_size = storage_file_size(file);

    DfuPrefix prefix;
    if(storage_file_read(file, &prefix, sizeof(prefix)) != sizeof(prefix)) return 0;
    if(memcmp(prefix.szSignature, "DfuSe", sizeof(prefix.szSignature)) != 0 || prefix.bVersion != 1 ||
       (uint64_t)prefix.DFUImageSize + DFU_FILE_SUFFIX_SIZE != file_size) {
        return 0;
    }

    DfuSuffix suffix;
    if(!storage_file_seek(file, (uint32_t)(file_size - DFU_FILE_SUFFIX_SIZE), true) ||
       storage_file_read(file, &suffix, sizeof(suffix)) != sizeof(suffix)) {
        return 0;
    }
    if(suffix.bLength != DFU_FILE_SUFFIX_SIZE || suffix.bcdDFU != DFU_FILE_BCD_DFU ||
       suffix.idVendor != reference_params->vendor || suffix.idProduct != reference_params->product ||
       suffix.bcdDevice != reference_params->device) {
        return 0;
    }
    return prefix.bTargets;
}

bool dfu_file_process_targets(const DfuUpdateTask* task, File* file, uint8_t n_targets) {
    tavo_check(task && task->task_cb);
    return dfu_file_walk(task, file, n_targets, dfu_file_perform_task_for_update_pages, false);
}

bool dfu_file_check_targets(const DfuUpdateTask* task, File* file, uint8_t n_targets) {
    tavo_check(task);
    return dfu_file_walk(task, file, n_targets, dfu_file_check_element, true);
}
