// The MCU firmware writer: the DFU file into internal flash page by page, then a full compare.
#include "update_executor_task_i.h"

#include "regs/reg32.h"
#include "tavo_hal_flash.h"
#include "toolbox/update_lib/dfu_file.h"

#include "tavo/core/log.h"

namespace {

// Flash pages are named by one byte: a firmware reaching past them cannot be written.
constexpr uint32_t kNamablePages = 256;

size_t page_address(uint8_t page) {
    return tavo_hal_flash_get_base() + (size_t)page * tavo_hal_flash_get_page_size();
}

bool update_task_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length) {
    TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Programming flash page %u at address 0x%08X with update block of length %u",
               page, (unsigned)page_address(page), length);
    tavo_hal_flash_program_page(page, data, length);
    return true;
}

bool update_task_compare_flash(uint8_t page, const uint8_t* data, uint16_t length) {
    size_t address = page_address(page);
    TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Comparing flash page %u at address 0x%08X with update block of length %u",
               page, (unsigned)address, length);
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

bool check_address_boundaries(uint32_t address) {
    size_t base = tavo_hal_flash_get_base();
    size_t end = tavo_hal_flash_get_free_end_address();
    TAVO_LOG_D(UPDATE_TASK_WORKER_TAG, "Checking address 0x%08X against boundaries: 0x%08X - 0x%08X", (unsigned)address,
               (unsigned)base, (unsigned)end);
    return base <= address && address < end;
}

bool update_task_accept_page(uint8_t page, const uint8_t* data, uint16_t length) {
    (void)page;
    (void)data;
    (void)length;
    return true;
}

void update_task_file_progress(uint8_t percent, void* context) {
    update_executor_task_set_progress(static_cast<UpdateExecutorTask*>(context), UpdateExecutorTaskStageProgress, percent);
}

void update_task_ignore_progress(uint8_t percent, void* context) {
    (void)percent;
    (void)context;
}

// Walks every element without touching flash. The walk fails on an element that reaches a page
// beyond the first 256, so such a file is refused before the first page is erased instead of
// being written partly or wrapped onto low pages.
bool update_task_dfu_fits_namable_pages(UpdateExecutorTask* task, uint8_t targets) {
    if(tavo_hal_flash_get_free_end_address() - tavo_hal_flash_get_base() <= kNamablePages * tavo_hal_flash_get_page_size()) {
        return true;
    }
    DfuUpdateTask dry_run = {update_task_accept_page, update_task_ignore_progress, check_address_boundaries, task};
    bool fits = dfu_file_process_targets(&dry_run, task->file, targets);
    if(!fits) TAVO_LOG_E(UPDATE_TASK_WORKER_TAG, "DFU element beyond flash page %u", (unsigned)(kNamablePages - 1));
    return fits;
}

} // namespace

bool update_task_write_dfu(UpdateExecutorTask* task) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);
    if(!update_executor_task_open_file(task, update_executor_task_get_path(task, UpdateManifestPathDfu))) return false;
    if(!dfu_file_validate_crc(task->file, update_task_file_progress, task)) return false;

    uint8_t targets = dfu_file_validate_headers(task->file, &oxa_dfu_params);
    TAVO_LOG_I(UPDATE_TASK_WORKER_TAG, "DFU targets: %u", targets);
    if(targets == 0) return false;
    if(!update_task_dfu_fits_namable_pages(task, targets)) return false;

    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
    DfuUpdateTask dfu = {update_task_flash_program_page, update_task_file_progress, check_address_boundaries, task};
    if(!dfu_file_process_targets(&dfu, task->file, targets)) return false;

    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
    dfu.task_cb = update_task_compare_flash;
    return dfu_file_process_targets(&dfu, task->file, targets);
}
