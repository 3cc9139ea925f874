/*
 * Pure conversions for the back display service. It packs grey frames into nibbles and provides
 * two contrast curves: a linear one for a brightness setting and an exponential one for a light
 * level. back_display_contrast chooses between the two curves.
 */
#include "back_display_frame.h"

#include "tavo/core/check.h"

#include <math.h>

namespace {
constexpr uint32_t kMaxBrightness = 100;
constexpr uint32_t kMaxLightLevel = 10;
constexpr uint32_t kMinContrast = 1;
constexpr uint32_t kMaxContrast = 118;
} // namespace

void back_display_pack(uint8_t packed[BACK_DISPLAY_PACKED_SIZE], const uint8_t l8[BACK_DISPLAY_L8_SIZE]) {
    tavo_check(packed && l8);
    for(size_t i = 0; i < BACK_DISPLAY_PACKED_SIZE; i++) {
        // Example: the l8 pair 0x12, 0xF0 gives 0x01 | 0xF0 = 0xF1.
        packed[i] = (uint8_t)((l8[2 * i] >> 4) | (l8[2 * i + 1] & 0xF0));
    }
}

uint8_t back_display_brightness_to_contrast(uint8_t brightness) {
    const uint32_t b = brightness > kMaxBrightness ? kMaxBrightness : brightness;
    // Linear from kMinContrast to kMaxContrast: for 50, 50 * 117 / 100 = 58, plus 1 gives 59.
    return (uint8_t)(b * (kMaxContrast - 1) / 100 + kMinContrast);
}

uint8_t back_display_sensor_level_to_contrast(uint32_t level) {
    const uint32_t l = level > kMaxLightLevel ? kMaxLightLevel : level;
    const float c = powf(1.3242648f, (float)l / 10.0f * 10.0f) * 7.1433773f;
    uint32_t contrast = (uint8_t)(uint32_t)c; // truncated to the 8-bit register width
    // Clamped so the result always lies within kMinContrast..kMaxContrast.
    if(contrast == 0) contrast = kMinContrast;
    if(contrast > kMaxContrast) contrast = kMaxContrast;
    return (uint8_t)contrast;
}

uint8_t back_display_contrast(int brightness_override, uint8_t sensor_contrast) {
    if(brightness_override == BACK_DISPLAY_BRIGHTNESS_AUTO) return sensor_contrast;
    // Negative overrides count as 0, and values above 100 other than 255 count as 100.
    const int b = brightness_override < 0 ? 0 : brightness_override;
    return back_display_brightness_to_contrast((uint8_t)(b > (int)kMaxBrightness ? kMaxBrightness : b));
}
