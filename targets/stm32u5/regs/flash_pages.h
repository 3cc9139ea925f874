#pragma once
// The internal flash's page arithmetic: 8 KiB pages counted from the flash base across both banks. No
// register access, so the package tools check addresses with the device's own rule.
#include "regs/memory_map.h"

#include <stddef.h>
#include <stdint.h>

#define TAVO_FLASH_PAGE_SIZE 8192U

// Page index of `address` in a flash of `flash_size` bytes, or -1 outside it.
static inline int16_t tavo_flash_page_of(size_t address, size_t flash_size) {
    if(address < TAVO_FLASH_BASE || address - TAVO_FLASH_BASE >= flash_size) return -1;
    return (int16_t)((address - TAVO_FLASH_BASE) / TAVO_FLASH_PAGE_SIZE);
}
