// The front display's encoder against the LED chain model: what the chain decodes and the scan lights
// must be the frame that was encoded.
#include "led_chain_model.h"
#include "panel_png.h"

#include "front_display_encode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace sim {
namespace {

class LedChainTest : public ::testing::Test {
protected:
    // Both encoder tables are filled before any test sends a frame; send_frame() reads them.
    void SetUp() override {
        front_display_gamma_fill(gamma.data(), 100);
        front_display_index_lut_fill(index.data());
    }
    void send(const uint8_t* bytes, size_t size) {
        for(size_t i = 0; i < size; i++) chain.byte(bytes[i]);
        // Ending each stream makes a command whose latch-enable runs to the last clock take
        // effect.
        chain.end_of_stream();
    }
    void send_init_registers() {
        // Each register write is encoded into its own buffer and sent as a separate stream.
        for(const LedDriverRegisterWrite& w : front_display_init_registers) {
            std::array<uint8_t, FRONT_DISPLAY_REG_WRITE_SIZE> buf{};
            front_display_encode_reg_write(buf.data(), w.cmd, w.data);
            send(buf.data(), buf.size());
        }
    }
    // rgb_image() also needs the outputs enabled by the start-up registers, so tests that expect a
    // picture call send_init_registers() first.
    void scan_on() {
        for(unsigned i = 0; i < FRONT_DISPLAY_SCAN_LINES; i++) chain.set_row_select(i, front_display_scan_order[i]);
        chain.set_scanning(true);
    }
    void send_frame(const std::vector<uint8_t>& bgr) {
        std::vector<uint8_t> stream(FRONT_DISPLAY_STREAM_SIZE);
        front_display_encode_frame(stream.data(), bgr.data(), gamma.data(), index.data());
        send(stream.data(), stream.size());
    }
    // A frame with a different colour in every pixel, blue-green-red bytes as the GUI renders them.
    // Channels are 0 or at least 16: below that the 16-bit grey level is too coarse to give the 8-bit
    // value back within one step.
    static std::vector<uint8_t> pattern() {
        std::vector<uint8_t> bgr(FRONT_DISPLAY_FRAME_SIZE);
        for(unsigned y = 0; y < 16; y++) {
            for(unsigned x = 0; x < 72; x++) {
                uint8_t* px = &bgr[(y * 72 + x) * 3];
                // Every fifth diagonal is left at zero.
                if((x + y) % 5 == 0) continue; // black pixels take the encoder's zero path
                // Every channel stays within 16 to 255: blue reaches 229 at x = 71, green 241 at y
                // = 15, and red at most 16 + 239.
                px[0] = uint8_t(16 + x * 3);
                px[1] = uint8_t(16 + y * 15);
                px[2] = uint8_t(16 + (x * 7 + y * 13) % 240);
            }
        }
        return bgr;
    }
    static void expect_same_image(const std::vector<uint8_t>& bgr, const std::vector<uint8_t>& rgb) {
        ASSERT_EQ(rgb.size(), bgr.size());
        for(size_t i = 0; i < bgr.size() / 3; i++) {
            for(unsigned c = 0; c < 3; c++) {
                // The source is blue-green-red and the chain's image red-green-blue, hence index 2
                // - c; one step of rounding is allowed.
                ASSERT_LE(std::abs(int(rgb[i * 3 + c]) - int(bgr[i * 3 + 2 - c])), 1)
                    << "pixel (" << i % 72 << ", " << i / 72 << ") colour " << c;
            }
        }
    }

    std::array<uint16_t, 256> gamma{};
    std::array<uint16_t, FRONT_DISPLAY_SLOTS> index{};
    LedChainModel chain;
};

TEST_F(LedChainTest, StartUpRegistersReachEachColourDriver) {
    send_init_registers();
    for(unsigned third = 0; third < 3; third++) {
        // Only configuration word 2 differs per colour; words 1, 3 and 4 are checked on each
        // third's red driver only.
        EXPECT_EQ(chain.config(3 * third + 0, 2), 0x7FFF); // red
        EXPECT_EQ(chain.config(3 * third + 1, 2), 0x73FF); // green
        EXPECT_EQ(chain.config(3 * third + 2, 2), 0x5FFF); // blue
        EXPECT_EQ(chain.config(3 * third, 1), 0x1730);
        EXPECT_EQ(chain.config(3 * third, 3), 0x41F7);
        EXPECT_EQ(chain.config(3 * third, 4), 0x4001);
    }
    EXPECT_TRUE(chain.outputs_enabled());
    EXPECT_EQ(chain.unknown_commands(), 0u);
}

TEST_F(LedChainTest, EncodedFrameComesOutAsTheSameImage) {
    send_init_registers();
    scan_on();
    const std::vector<uint8_t> frame = pattern();
    send_frame(frame);
    EXPECT_EQ(chain.frames(), 1u);
    // One full upload produces exactly one present() and one data latch per encoder transfer.
    EXPECT_EQ(chain.latches(), FRONT_DISPLAY_TRANSFERS);
    expect_same_image(frame, chain.rgb_image());
}

TEST_F(LedChainTest, VsyncRestartsTheFrameMemoryMidway) {
    send_init_registers();
    scan_on();
    std::vector<uint8_t> stream(FRONT_DISPLAY_STREAM_SIZE);
    front_display_encode_frame(stream.data(), pattern().data(), gamma.data(), index.data());
    // Half a stream leaves write_index_ in the middle of the frame memory; the vsync that follows
    // resets it to slot 0, so the next full frame lines up again.
    send(stream.data(), stream.size() / 2); // an upload cut short
    const uint8_t vsync = 0xA8;             // LE for the first three of four clocks
    send(&vsync, 1);
    EXPECT_EQ(chain.vsyncs(), 1u);
    const std::vector<uint8_t> frame = pattern();
    send_frame(frame);
    expect_same_image(frame, chain.rgb_image());
}

TEST_F(LedChainTest, PanelStaysDarkWithoutOutputsOrRowSelection) {
    const std::vector<uint8_t> frame = pattern();
    const std::vector<uint8_t> dark(FRONT_DISPLAY_FRAME_SIZE, 0);
    // The frame is latched, but outputs stay off without the start-up registers, so the image is
    // dark.
    send_frame(frame);
    scan_on();
    EXPECT_EQ(chain.rgb_image(), dark) << "outputs never enabled";
    send_init_registers();
    // The start-up registers enable the outputs here, so only the row-select bytes, which this
    // test expects to select no column, keep the panel dark.
    for(unsigned i = 0; i < FRONT_DISPLAY_SCAN_LINES; i++) chain.set_row_select(i, FRONT_DISPLAY_SCAN_OFF);
    EXPECT_EQ(chain.rgb_image(), dark) << "every row-select byte off";
}

TEST_F(LedChainTest, ConfigurationWriteWithoutPreactivationIsIgnored) {
    std::array<uint8_t, FRONT_DISPLAY_REG_WRITE_SIZE> buf{};
    const uint16_t data[3] = {0x1111, 0x2222, 0x3333};
    front_display_encode_reg_write(buf.data(), LedDriverCmdWriteCfg2, data);
    // Skipping the first word drops the pre-activation command, so command() sees the write
    // unarmed and ignores it.
    send(buf.data() + FRONT_DISPLAY_WORD_BYTES, buf.size() - FRONT_DISPLAY_WORD_BYTES);
    EXPECT_EQ(chain.config(0, 2), 0);
    send(buf.data(), buf.size());
    // The test expects data[0] to reach driver 0 and data[2] driver 8.
    EXPECT_EQ(chain.config(0, 2), 0x1111);
    EXPECT_EQ(chain.config(8, 2), 0x3333);
}

TEST_F(LedChainTest, NewImageIsReportedOncePerChange) {
    int reports = 0;
    chain.on_new_image = [&](const std::vector<uint8_t>&) { reports++; };
    send_init_registers();
    scan_on();
    // The first check reports the image, the second finds it unchanged, and resending the same
    // pattern gives an identical image, so the count stays at one.
    send_frame(pattern());
    chain.check_image();
    chain.check_image();
    send_frame(pattern());
    chain.check_image();
    EXPECT_EQ(reports, 1);
}

TEST(PanelPng, FrontPictureRoundTripsThroughTheFile) {
    std::vector<uint8_t> rgb(72 * 16 * 3, 0);
    rgb[(3 * 72 + 5) * 3 + 1] = 200; // one green LED at (5, 3)
    const std::string path = ::testing::TempDir() + "/front_roundtrip.png";
    // With pitch 8 the border is 8 / 8 + 1 = 2, so pixels 2 to 5 of each 8-pixel cell carry the
    // LED colour.
    ASSERT_TRUE(write_front_png(path, rgb, 8));
    unsigned w = 0, h = 0, ch = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(read_png(path, &w, &h, &ch, &px));
    ASSERT_EQ(w, 576u);
    ASSERT_EQ(h, 128u);
    ASSERT_EQ(ch, 3u);
    EXPECT_EQ(px[((3 * 8 + 4) * 576 + 5 * 8 + 4) * 3 + 1], 200); // centre of the LED
    // Cell corner (0, 0) lies inside the border and keeps the gap fill.
    EXPECT_EQ(px[((3 * 8 + 0) * 576 + 5 * 8 + 0) * 3 + 1], 0x10); // the gap around it
}

} // namespace
} // namespace sim
