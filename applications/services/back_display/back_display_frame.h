#pragma once
// The back panel's frame arithmetic: 8-bit grey frames packed to the controller's 4 bits a pixel, and
// the panel contrast from a brightness setting or an ambient-light level.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BACK_DISPLAY_WIDTH 160U
#define BACK_DISPLAY_HEIGHT 80U
#define BACK_DISPLAY_L8_SIZE (BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT) // 12800
#define BACK_DISPLAY_PACKED_SIZE (BACK_DISPLAY_L8_SIZE / 2U)           // 6400
#define BACK_DISPLAY_BRIGHTNESS_AUTO 255

// Pixel 2i into the low nibble of byte i and pixel 2i+1 into the high nibble, top four bits of each.
void back_display_pack(uint8_t packed[BACK_DISPLAY_PACKED_SIZE], const uint8_t l8[BACK_DISPLAY_L8_SIZE]);
// 1..118 from a brightness 0..100 (higher values count as 100).
uint8_t back_display_brightness_to_contrast(uint8_t brightness);
// 7..118 from an ambient-light level 0..10 (higher values count as 10).
uint8_t back_display_sensor_level_to_contrast(uint32_t level);
// The contrast to apply: from the light level when the setting is automatic, else from the setting.
uint8_t back_display_contrast(int brightness_override, uint8_t sensor_contrast);

#ifdef __cplusplus
}
#endif
