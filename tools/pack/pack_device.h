#pragma once
// The device as the package checks see it: its hardware target number and its flash layout
// (the device's pages, 4 MiB), behind the hardware layer's function names.
#include "regs/flash_pages.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kPackFlashBase = TAVO_FLASH_BASE;
constexpr uint32_t kPackFlashSize = 4u << 20;
constexpr uint32_t kPackFlashPageSize = TAVO_FLASH_PAGE_SIZE;

void pack_device_set_hw_target(uint8_t target);

extern "C" uint8_t tavo_hal_version_get_hw_target(void);
extern "C" int16_t tavo_hal_flash_get_page_number(size_t address);
