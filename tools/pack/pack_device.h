#pragma once
// The device as the package checks see it: its hardware target number and its flash layout
// (8 KiB pages from 0x08000000, 4 MiB), behind the hardware layer's function names.
#include <cstdint>

constexpr uint32_t kPackFlashBase = 0x08000000;
constexpr uint32_t kPackFlashSize = 4u << 20;
constexpr uint32_t kPackFlashPageSize = 8192;

void pack_device_set_hw_target(uint8_t target);

extern "C" uint8_t tavo_hal_version_get_hw_target(void);
extern "C" int16_t tavo_hal_flash_get_page_number(uint32_t address);
