// The chain's transmission order, brightness and word encoding against worked examples.
#include "front_display_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

namespace {

// Sorting and comparing with 0..1151 shows that exactly one slot reaches each pixel.
TEST(FrontDisplayEncode, IndexLutIsAPermutationWithCornersInTheirSlots) {
    std::array<uint16_t, FRONT_DISPLAY_SLOTS> lut{};
    front_display_index_lut_fill(lut.data());
    std::array<uint16_t, FRONT_DISPLAY_SLOTS> sorted = lut;
    std::sort(sorted.begin(), sorted.end());
    std::array<uint16_t, FRONT_DISPLAY_SLOTS> identity{};
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(sorted, identity);
    EXPECT_EQ(lut[26], 0);                     // (0, 0)
    EXPECT_EQ(lut[1104], 72 * 15 + 71);        // (71, 15)
}

TEST(FrontDisplayEncode, BrightnessFromLightLevelAndOverride) {
    struct Case {
        int override_value;
        uint32_t level;
        uint8_t expected;
    };
    // Level 3 gives 25 + 75 * 9 / 100 = 31; 11 is clamped to 10; 0x103 is masked to 3; an override
    // ignores the level.
    const Case cases[] = {
        {FRONT_DISPLAY_BRIGHTNESS_AUTO, 0, 25},  {FRONT_DISPLAY_BRIGHTNESS_AUTO, 3, 31},
        {FRONT_DISPLAY_BRIGHTNESS_AUTO, 10, 100}, {FRONT_DISPLAY_BRIGHTNESS_AUTO, 11, 100},
        {FRONT_DISPLAY_BRIGHTNESS_AUTO, 0x103, 31}, // only the low byte counts
        {40, 0, 40},                                {40, 10, 40},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(front_display_effective_brightness(c.override_value, c.level), c.expected)
            << "override " << c.override_value << " level " << c.level;
    }
}

TEST(FrontDisplayEncode, GammaScalesTheTopLevelWithBrightnessAndKeepsBlackBlack) {
    std::array<uint16_t, 256> lut{};
    front_display_gamma_fill(lut.data(), 100);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[255], 65535);
    EXPECT_TRUE(std::is_sorted(lut.begin(), lut.end()));
    EXPECT_LT(lut[128], 65535 / 4); // a steep curve: half input is far below half output
    front_display_gamma_fill(lut.data(), 25);
    // 25 * 65535 / 100 = 16383, which is the scale itself, since the curve is 1 at input 255.
    EXPECT_EQ(lut[255], 25 * 65535 / 100);
}

TEST(FrontDisplayEncode, WordCarriesDataOnLineZeroAndTheLatchOnItsLastClocks) {
    std::array<uint8_t, 4> word{};
    front_display_encode_word(word.data(), 0x8001);
    front_display_encode_latch_tail(word.data(), word.size(), LedDriverCmdDataLatch);
    // In 0x8001, bit 15 goes to bit 6 of byte 0 (0x40) and bit 0 to bit 0 of byte 3; the one latch
    // clock adds 0x02, giving 0x03.
    EXPECT_EQ(word, (std::array<uint8_t, 4>{0x40, 0x00, 0x00, 0x03}));
    word = {};
    front_display_encode_latch_tail(word.data(), word.size(), LedDriverCmdVsync);
    // Vsync's three clocks set bits 1, 3 and 5 of the last byte.
    EXPECT_EQ(word, (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x2A}));
}

TEST(FrontDisplayEncode, BlackFrameIsOnlyTheLatchOfEveryTransfer) {
    std::array<uint16_t, 256> gamma{};
    std::array<uint16_t, FRONT_DISPLAY_SLOTS> index{};
    front_display_gamma_fill(gamma.data(), 100);
    front_display_index_lut_fill(index.data());
    std::array<uint8_t, FRONT_DISPLAY_FRAME_SIZE> frame{};
    std::array<uint8_t, FRONT_DISPLAY_STREAM_SIZE> out;
    // The buffer is filled with 0xEE so any byte the encoder leaves unwritten fails the check.
    out.fill(0xEE);
    front_display_encode_frame(out.data(), frame.data(), gamma.data(), index.data());
    for(size_t i = 0; i < out.size(); i++) {
        // Byte 35 of each 36-byte transfer holds the single data-latch clock.
        ASSERT_EQ(out[i], (i % 36 == 35) ? 0x02 : 0x00) << i;
    }
}

} // namespace
