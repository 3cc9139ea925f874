/*
 * Keeps the persistent record in backup SRAM, reading and writing it one 32-bit word at a time at
 * the byte offsets of NvmData's fields. tavo_hal_nvm_init_early must run first: it clocks PWR and
 * backup SRAM, enables backup-domain writes, and wipes the record when its magic or version does
 * not match. It then applies the debug flag to the debugger and the log level. Flags are bits of
 * one word, changed by read-modify-write. The other fields are single words read or written
 * directly.
 */
#include "tavo_hal_nvm.h"

#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo/core/log.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_debug.h"

#include <stddef.h>

#define TAG "TavoHalNvm"

namespace {

// The record lives in backup SRAM, reached word by word.
uintptr_t field(size_t offset) {
    // Every offset passed here is an offsetof of a uint32_t field, so each access is one aligned
    // word.
    return TAVO_BKPSRAM_BASE + offset;
}

uint32_t read_field(size_t offset) {
    return mmio_read32(field(offset));
}

void write_field(size_t offset, uint32_t value) {
    mmio_write32(field(offset), value);
}

} // namespace

void tavo_hal_nvm_reset(void) {
    // Zeroes the whole record in 4-byte steps (six words for the current struct) before writing
    // the header. Boot mode Normal is 0, so every field except the header ends up zero.
    for(size_t offset = 0; offset < sizeof(NvmData); offset += 4) write_field(offset, 0);
    write_field(offsetof(NvmData, header.magic), TAVO_HAL_NVM_MAGIC);
    write_field(offsetof(NvmData, header.version), TAVO_HAL_NVM_VERSION);
    write_field(offsetof(NvmData, flags), 0);
    write_field(offsetof(NvmData, boot_mode), TavoHalNvmBootModeNormal);
}

void tavo_hal_nvm_init_early(void) {
    tavo_hal_bus_enable(TavoHalBusPWR);
    tavo_hal_bus_enable(TavoHalBusBKPSRAM);
    PWR->DBPR |= PWR_DBPR_DBP;
    // Waits until the write-enable bit reads back set, so the header check and any reset below
    // happen with writes enabled.
    while(!(PWR->DBPR & PWR_DBPR_DBP)) {
    }
    // Any mismatch, in either the magic or the version, discards the whole record, including flags
    // and boot mode.
    if(read_field(offsetof(NvmData, header.magic)) != TAVO_HAL_NVM_MAGIC ||
       read_field(offsetof(NvmData, header.version)) != TAVO_HAL_NVM_VERSION) {
        tavo_hal_nvm_reset();
    }
    // The debug flag is applied at every early init, so it persists across resets and decides
    // debug access and log verbosity from boot on.
    if(tavo_hal_nvm_is_flag_set(TavoHalNvmFlagDebug)) {
        tavo_hal_debug_enable();
        tavo_log_set_level(TavoLogLevelDebug);
    } else {
        tavo_hal_debug_disable();
        tavo_log_set_level(TavoLogLevelDefault);
    }
}

void tavo_hal_nvm_init(void) {
    TAVO_LOG_I(TAG, "Init OK");
}

void tavo_hal_nvm_set_flag(TavoHalNvmFlag flag) {
    tavo_check(flag < TavoHalNvmFlagCount);
    // Sets only the bit of `flag`. For example, flag 2 ORs in 0b100 and leaves the other bits as
    // they were.
    write_field(offsetof(NvmData, flags), read_field(offsetof(NvmData, flags)) | (1U << flag));
}

void tavo_hal_nvm_reset_flag(TavoHalNvmFlag flag) {
    tavo_check(flag < TavoHalNvmFlagCount);
    write_field(offsetof(NvmData, flags), read_field(offsetof(NvmData, flags)) & ~(1U << flag));
}

bool tavo_hal_nvm_is_flag_set(TavoHalNvmFlag flag) {
    tavo_check(flag < TavoHalNvmFlagCount);
    // Shifts the chosen bit down to bit 0. For flags 0b1001 and flag 3 this gives 1.
    return (read_field(offsetof(NvmData, flags)) >> flag) & 1U;
}

void tavo_hal_nvm_set_boot_mode(TavoHalNvmBootMode mode) {
    // Only the two defined modes may be stored, so a value read back by the getter is one of them
    // unless the record was written some other way.
    tavo_check(mode == TavoHalNvmBootModeNormal || mode == TavoHalNvmBootModeUpdate);
    write_field(offsetof(NvmData, boot_mode), mode);
}

TavoHalNvmBootMode tavo_hal_nvm_get_boot_mode(void) {
    return (TavoHalNvmBootMode)read_field(offsetof(NvmData, boot_mode));
}

void tavo_hal_nvm_set_fault_data(uint32_t value) {
    write_field(offsetof(NvmData, fault_data), value);
}

void tavo_hal_nvm_store_switch_pos(uint32_t pos) {
    write_field(offsetof(NvmData, switch_pos), pos);
}

uint32_t tavo_hal_nvm_get_switch_pos(void) {
    return read_field(offsetof(NvmData, switch_pos));
}
