/*
 * Lays out the persistent record as six 32-bit words, a magic and version header then flags, boot
 * mode, fault data and switch position, plus the functions that act on it. Field offsets come from
 * this struct, so its layout is the stored format.
 */
#pragma once
// The persistent record in backup SRAM: boot mode, flags, fault data and switch position. It survives
// resets while the backup domain is powered.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Compared with the stored header at early init. Changing the magic or the version wipes the
// stored record on the next boot.
#define TAVO_HAL_NVM_MAGIC 0xB00B0005U
#define TAVO_HAL_NVM_VERSION 1U

typedef enum {
    TavoHalNvmFlagDebug = 0,
    TavoHalNvmFlagDetailedFilename = 1,
    TavoHalNvmFlagStorageFormatInternal = 2,
    TavoHalNvmFlagRebootIntoShippingMode = 3,
    // Flags are bit positions in the `flags` word and must stay below Count, which the bit
    // functions check. Count must stay at most 32 for the 1U shift.
    TavoHalNvmFlagCount = 4,
} TavoHalNvmFlag;

typedef enum {
    TavoHalNvmBootModeNormal = 0,
    TavoHalNvmBootModeUpdate = 1,
} TavoHalNvmBootMode;

// Reordering, resizing or inserting fields moves the offsets, so any such change needs a new
// TAVO_HAL_NVM_VERSION, or old records are misread.
typedef struct {
    struct {
        uint32_t magic;
        uint32_t version;
    } header;
    uint32_t flags;
    uint32_t boot_mode; // TavoHalNvmBootMode
    uint32_t fault_data;
    uint32_t switch_pos;
} NvmData;

void tavo_hal_nvm_init_early(void);
void tavo_hal_nvm_init(void);
void tavo_hal_nvm_reset(void);
void tavo_hal_nvm_set_flag(TavoHalNvmFlag flag);
void tavo_hal_nvm_reset_flag(TavoHalNvmFlag flag);
bool tavo_hal_nvm_is_flag_set(TavoHalNvmFlag flag);
void tavo_hal_nvm_set_boot_mode(TavoHalNvmBootMode mode);
TavoHalNvmBootMode tavo_hal_nvm_get_boot_mode(void);
void tavo_hal_nvm_set_fault_data(uint32_t value);
void tavo_hal_nvm_store_switch_pos(uint32_t pos);
uint32_t tavo_hal_nvm_get_switch_pos(void);

#ifdef __cplusplus
}
#endif
