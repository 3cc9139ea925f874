// The MCU firmware writer: the DFU file into internal flash page by page, then a full compare.
#include "update_executor_task_i.h"

#include "regs/reg32.h"
#include "tavo_hal_flash.h"
#include "toolbox/update_lib/dfu_file.h"

#include "tavo/core/log.h"

namespace {

size_t page_address(uint8_t page) {
    return tavo_hal_flash_get_base() + (size_t)page * tavo_hal_flash_get_page_size();
}

bool flash_holds(size_t address, const uint8_t* data, uint16_t length) {
    uint16_t offset = 0;
    for(; offset + 4u <= length; offset += 4) {
        uint32_t word = mmio_read32(address + offset);
        for(unsigned byte = 0; byte < 4; byte++) {
            if((uint8_t)(word >> (8 * byte)) != data[offset + byte]) return false;
        }
    }
    for(; offset < length; offset++) {
        if(mmio_read8(address + offset) != data[offset]) return false;
    }
    return true;
}

// The flash driver has no error return for a word that did not take its value, so every page is
// read back: a page that does not hold its block fails the write here rather than passing as written.
bool update_task_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length) {
    TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Programming flash page %u at address 0x%08X with update block of length %u",
               page, (unsigned)page_address(page), length);
    tavo_hal_flash_program_page(page, data, length);
    if(flash_holds(page_address(page), data, length)) return true;
    TAVO_LOG_E(UPDATE_TASK_WORKER_TAG, "Flash page %u does not hold what was written", page);
    return false;
}

bool update_task_compare_flash(uint8_t page, const uint8_t* data, uint16_t length) {
    size_t address = page_address(page);
    TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Comparing flash page %u at address 0x%08X with update block of length %u",
               page, (unsigned)address, length);
    return flash_holds(address, data, length);
}

// Applied to an element's first and last byte.
bool check_address_boundaries(uint32_t address) {
    size_t base = tavo_hal_flash_get_base();
    size_t end = tavo_hal_flash_get_free_end_address();
    TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Checking address 0x%08X against boundaries: 0x%08X - 0x%08X", (unsigned)address,
               (unsigned)base, (unsigned)end);
    return base <= address && address < end;
}

void update_task_file_progress(uint8_t percent, void* context) {
    update_executor_task_set_progress(static_cast<UpdateExecutorTask*>(context), UpdateExecutorTaskStageProgress, percent);
}

} // namespace

bool update_task_write_dfu(UpdateExecutorTask* task) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);
    if(!update_executor_task_open_file(task, update_executor_task_get_path(task, UpdateManifestPathDfu))) return false;
    if(!dfu_file_validate_crc(task->file, update_task_file_progress, task)) return false;

    uint8_t targets = dfu_file_validate_headers(task->file, &oxa_dfu_params);
    TAVO_LOG_I(UPDATE_TASK_WORKER_TAG, "DFU targets: %u", targets);
    if(targets == 0) return false;

    // Every element is placed before the first page is erased: a file that cannot be written whole
    // is refused while the old firmware is still intact.
    DfuUpdateTask dfu = {update_task_flash_program_page, update_task_file_progress, check_address_boundaries, task};
    if(!dfu_file_check_targets(&dfu, task->file, targets)) {
        TAVO_LOG_E(UPDATE_TASK_WORKER_TAG, "DFU file does not fit the flash");
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
    if(!dfu_file_process_targets(&dfu, task->file, targets)) return false;

    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
    dfu.task_cb = update_task_compare_flash;
    return dfu_file_process_targets(&dfu, task->file, targets);
}
