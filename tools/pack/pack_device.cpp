/*
 * Defines the hardware layer's C functions for host use: the target number set by
 * pack_device_set_hw_target, and page numbers over a kPackFlashSize flash.
 */
#include "pack_device.h"

namespace {
uint8_t hw_target = 0;
} // namespace

void pack_device_set_hw_target(uint8_t target) {
    hw_target = target;
}

extern "C" uint8_t tavo_hal_version_get_hw_target(void) {
    return hw_target;
}

extern "C" int16_t tavo_hal_flash_get_page_number(size_t address) {
    return tavo_flash_page_of(address, kPackFlashSize);
}
