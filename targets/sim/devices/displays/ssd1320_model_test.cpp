// The SSD1320 model's scan settings, and its wiring on the virtual board (SPI1, pins, FR pulses).
#include "display_attach.h"
#include "ssd1320_model.h"

#include "rule_case.h"

#include "board.h"
#include "regs/gpio.h"
#include "regs/memory_map.h"
#include "sim_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace sim {
namespace {

void commands(Ssd1320Model& chip, std::initializer_list<uint8_t> bytes) {
    for(uint8_t b : bytes) chip.write(false, b);
}

// A lit chip with one marked pixel: RAM row 0, the low nibble of column byte 0 (pixel 0) at level 9.
Ssd1320Model marked_chip() {
    Ssd1320Model chip;
    chip.set_supply(true);
    commands(chip, {0xA8, 0x4F, 0xD3, 0x78, 0xA1, 0xAF, 0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F});
    chip.write(true, 0x09);
    return chip;
}

int marked_position(const std::vector<uint8_t>& levels) {
    for(size_t i = 0; i < levels.size(); i++) {
        if(levels[i]) return int(i);
    }
    return -1;
}

TEST(Ssd1320Model, ScanSettingsMoveTheImageOnTheGlass) {
    struct Case {
        std::vector<uint8_t> extra;
        int expected; // glass index of the marked pixel, -1 when not on the glass
    };
    const Case cases[] = {
        {{}, 0},                                   // the device's settings: top-left
        {{0xA0}, 159},                             // segment remap off: mirrored
        {{0xC8}, 79 * 160},                        // COM scan reversed: bottom row
        {{0xA2, 0x9F}, 160},                       // start line 159: RAM row 0 one row down
        {{0xD3, 0x00}, -1},                        // no offset: RAM row 0 falls on a COM off the glass
        {{0xD3, 0x77}, 160},                       // offset one less: one row down
    };
    for(const Case& c : cases) {
        Ssd1320Model chip = marked_chip();
        for(uint8_t b : c.extra) chip.write(false, b);
        EXPECT_EQ(marked_position(chip.levels()), c.expected) << "case " << &c - cases;
    }
}

TEST(Ssd1320Model, DisplayModesSupplyAndCommandLock) {
    Ssd1320Model chip = marked_chip();
    commands(chip, {0xA7});
    EXPECT_EQ(chip.levels()[0], 15 - 9);
    EXPECT_EQ(chip.levels()[1], 15);
    commands(chip, {0xA6, 0xA5});
    EXPECT_EQ(chip.levels(), std::vector<uint8_t>(160 * 80, 15));
    commands(chip, {0xA4, 0xFD, 0x16, 0x81, 0x10, 0xAE});
    EXPECT_EQ(chip.contrast(), 0x7F) << "locked: contrast ignored";
    EXPECT_TRUE(chip.display_on()) << "locked: display off ignored";
    commands(chip, {0xFD, 0x12, 0x81, 0x10});
    EXPECT_EQ(chip.contrast(), 0x10);
    chip.set_supply(false);
    EXPECT_EQ(marked_position(chip.levels()), -1);
}

TEST(Ssd1320Model, GreyImageFollowsTheGreyScaleTable) {
    Ssd1320Model chip = marked_chip();
    EXPECT_EQ(chip.grey_image()[0], 9 * 63 / 15 * 255 / 63); // linear table after reset
    commands(chip, {0xBE, 1, 2, 3, 4, 5, 6, 7, 8, 63, 10, 11, 12, 13, 14, 15});
    EXPECT_EQ(chip.grey_image()[0], 255);
}

class Ssd1320BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        enable_bus_clocks(board);
    }
    void TearDown() override { sim::reset(); }
    void write(uint32_t address, uint32_t value) { board.access_write(address, value, 4, true); }
    uint32_t read_moder(uint32_t port) { return board.access_read(port, 4, true); }
    Board board;
};

TEST_F(Ssd1320BoardTest, BytesOnSpi1ReachTheChipWhileSelectedAndFrPulsesEveryRefresh) {
    Ssd1320Model chip;
    Ssd1320Attachment attachment(board, chip);
    const uint32_t gpioa = GPIO_PORT_BASE(0), gpioc = GPIO_PORT_BASE(2);
    write(gpioa + 0x14, 1u << 6);                            // chip select high (idle)
    write(gpioa + 0x00, (read_moder(gpioa) & ~(3u << 12)) | (1u << 12));
    write(gpioc + 0x14, 1u << 0);                            // supply on, command mode
    write(gpioc + 0x00, (read_moder(gpioc) & ~0x303u) | 0x101u);
    EXPECT_TRUE(chip.supply_on());
    write(TAVO_SPI1_BASE + 0x00, 1u); // SPE
    write(TAVO_SPI1_BASE + 0x20, 0xAF);
    EXPECT_FALSE(chip.display_on()) << "not selected";
    write(gpioa + 0x18, 1u << (6 + 16)); // select
    write(TAVO_SPI1_BASE + 0x20, 0xAF);
    EXPECT_TRUE(chip.display_on());

    int images = 0;
    chip.on_new_image = [&](const std::vector<uint8_t>&) { images++; };
    RunResult result = sim::run([] { consume_ns(100'000'000); });
    EXPECT_EQ(result.reason, StopReason::Returned);
    EXPECT_EQ(attachment.fr_pulses(), 100'000'000 / chip.refresh_period_ns());
    EXPECT_EQ(images, 1);
}

TEST_F(Ssd1320BoardTest, ScreenRecorderWritesOnePicturePerNewImage) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "ssd1320_screens";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Ssd1320Model chip = marked_chip();
    ScreenRecorder recorder(dir.string(), nullptr, &chip);
    chip.refresh();
    chip.refresh();
    chip.write(true, 0x0F);
    chip.refresh();
    EXPECT_EQ(recorder.written(), 2u);
    EXPECT_TRUE(std::filesystem::exists(dir / ScreenRecorder::file_name("back", now_ns())));
    EXPECT_EQ(ScreenRecorder::file_name("front", 1'500'000'123), "front_000001.500000123.png");
}

} // namespace
} // namespace sim
