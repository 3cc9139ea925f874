// Packing and contrast against worked examples.
#include "back_display_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BackDisplayFrame, PacksPixelPairsLowNibbleFirst) {
    std::vector<uint8_t> l8(BACK_DISPLAY_L8_SIZE, 0);
    l8[0] = 0x12;
    l8[1] = 0xF0;
    l8[BACK_DISPLAY_L8_SIZE - 2] = 0xFF;
    l8[BACK_DISPLAY_L8_SIZE - 1] = 0x0F;
    // Filled with 0xAA so that any byte the packer skipped would show up.
    std::vector<uint8_t> packed(BACK_DISPLAY_PACKED_SIZE, 0xAA);
    back_display_pack(packed.data(), l8.data());
    // 0x12 >> 4 is 0x1 and 0xF0 keeps 0xF0, giving 0xF1. The last pair 0xFF, 0x0F gives 0x0F |
    // 0x00 = 0x0F.
    EXPECT_EQ(packed[0], 0xF1);
    EXPECT_EQ(packed[1], 0x00);
    EXPECT_EQ(packed[BACK_DISPLAY_PACKED_SIZE - 1], 0x0F);
}

TEST(BackDisplayFrame, ContrastFromBrightness) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 1}, {50, 59}, {100, 118}, {101, 118}, {200, 118}};
    for(auto [brightness, contrast] : cases) {
        EXPECT_EQ(back_display_brightness_to_contrast(brightness), contrast) << int(brightness);
        // The sensor contrast of 99 is ignored whenever the override is not automatic.
        EXPECT_EQ(back_display_contrast(brightness, 99), contrast);
    }
}

TEST(BackDisplayFrame, ContrastFromLightLevel) {
    const uint8_t expected[11] = {7, 9, 12, 16, 21, 29, 38, 51, 67, 89, 118};
    for(uint32_t level = 0; level <= 10; level++) {
        EXPECT_EQ(back_display_sensor_level_to_contrast(level), expected[level]) << level;
    }
    // Levels above 10 clamp to the level-10 value.
    EXPECT_EQ(back_display_sensor_level_to_contrast(1000), 118);
    // Automatic mode passes the sensor contrast straight through.
    EXPECT_EQ(back_display_contrast(BACK_DISPLAY_BRIGHTNESS_AUTO, back_display_sensor_level_to_contrast(0)), 7);
}

} // namespace
