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

DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(
    const DfuUpdateTask* task,
    File* file,
    const ImageElementHeader* header) {
    const uint32_t address = header->dwElementAddress;
    const uint32_t size = header->dwElementSize;
    report(task, 0);
    if(address & kPageAlignMask) return UpdateBlockResult_Failed;

    if(task->address_cb && (!task->address_cb(address) || !task->address_cb(address + size))) {
        storage_file_seek(file, size, false);
        report(task, 100);
        TAVO_LOG_W(TAG, "Update task address callback failed for element at 0x%08lX, size %lu, skipping",
                   (unsigned long)address, (unsigned long)size);
        return UpdateBlockResult_Skipped;
    }

    uint8_t* buffer = static_cast<uint8_t*>(malloc(DFU_FILE_PAGE_SIZE));
    tavo_check(buffer);
    TAVO_LOG_D(TAG, "Processing update element at 0x%08lX, size %lu", (unsigned long)address, (unsigned long)size);
    uint32_t offset = 0;
    while(offset < size) {
        uint32_t want = size - offset < DFU_FILE_PAGE_SIZE ? size - offset : DFU_FILE_PAGE_SIZE;
        size_t got = storage_file_read(file, buffer, want);
        if(got == 0) break;
        // Pages are counted from the start of flash in one byte; a page beyond that cannot be named
        // and must not wrap onto a lower one.
        int16_t page = tavo_hal_flash_get_page_number(address + offset);
        if(page < 0 || page > UINT8_MAX) break;
        if(!task->task_cb((uint8_t)page, buffer, (uint16_t)got)) break;
        offset += (uint32_t)got;
        report(task, (uint8_t)((uint64_t)offset * 100 / size));
    }
    free(buffer);
    return offset == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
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
    if(!storage_file_seek(file, DFU_FILE_PREFIX_SIZE, true)) return true;
    for(uint8_t target = 0; target < n_targets; target++) {
        TargetPrefix prefix;
        if(storage_file_read(file, &prefix, sizeof(prefix)) != sizeof(prefix)) break;
        for(uint32_t element = 0; element < prefix.dwNbElements; element++) {
            ImageElementHeader header;
            // A count larger than the file holds ends here at the first short read.
            if(storage_file_read(file, &header, sizeof(header)) != sizeof(header)) return true;
            // An element ends within the file. A larger size is damage, and skipping it would step the
            // walk back over what it has read (relative seeks add in 32 bits), one element at a time.
            if(header.dwElementSize > storage_file_size(file) - storage_file_tell(file)) return false;
            if(dfu_file_perform_task_for_update_pages(task, file, &header) == UpdateBlockResult_Failed) return false;
        }
    }
    return true;
}
