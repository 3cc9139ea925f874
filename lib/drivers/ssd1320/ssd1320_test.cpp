// The driver against the SSD1320 chip model, through a bus that records what the pins and the SPI
// transfers do.
#include "ssd1320.h"
#include "ssd1320_bus.h"

#include "ssd1320_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the driver does instead of driving hardware. The chip model receives every
// transmitted byte tagged with the current data/command level. The log gets one entry per pin
// setup, supply change and transfer. waited_ms adds up the requested delays rather than sleeping.
struct FakeBus {
    sim::Ssd1320Model chip;
    // Starts high, like the real data/command pin after the board's pin setup.
    bool data_mode = true;
    bool acquired = false;
    bool pins_ready = false;
    std::vector<std::string> log;
    uint32_t waited_ms = 0;
};

// The bus functions are plain C functions with no context argument, so they reach the running
// test's fake through this pointer, which SetUp sets and TearDown clears.
FakeBus* bus;

class Ssd1320Test : public ::testing::Test {
protected:
    void SetUp() override { bus = &fake; }
    void TearDown() override { bus = nullptr; }
    FakeBus fake;
};

} // namespace

extern "C" void ssd1320_bus_init_pins(void) {
    bus->pins_ready = true;
    // Pin setup drives the supply-enable low, so the model's supply goes off here.
    bus->chip.set_supply(false);
    bus->data_mode = true;
    bus->log.push_back("pins");
}
extern "C" void ssd1320_bus_set_supply(bool on) {
    bus->chip.set_supply(on);
    bus->log.push_back(on ? "supply on" : "supply off");
}
extern "C" void ssd1320_bus_set_data_mode(bool data) { bus->data_mode = data; }
extern "C" void ssd1320_bus_acquire(void) {
    // Acquire and release check each other, which catches a nested acquire or a release without an
    // acquire.
    EXPECT_FALSE(bus->acquired);
    bus->acquired = true;
}
extern "C" void ssd1320_bus_release(void) {
    EXPECT_TRUE(bus->acquired);
    bus->acquired = false;
}
extern "C" void ssd1320_bus_tx(const uint8_t* data, size_t size) {
    EXPECT_TRUE(bus->acquired);
    EXPECT_TRUE(bus->pins_ready);
    // Each byte goes to the model with the data/command level at the time of the call, and the
    // whole call is logged as one entry with its length, so the tests count transfers, not bytes.
    for(size_t i = 0; i < size; i++) bus->chip.write(bus->data_mode, data[i]);
    bus->log.push_back((bus->data_mode ? "data " : "cmd ") + std::to_string(size));
}
extern "C" void ssd1320_bus_delay_ms(uint32_t ms) { bus->waited_ms += ms; }

namespace {

TEST_F(Ssd1320Test, InitConfiguresTheControllerAndLightsAClearedPanel) {
    ssd1320_init();
    const sim::Ssd1320Model& chip = fake.chip;
    EXPECT_TRUE(chip.display_on());
    EXPECT_TRUE(chip.supply_on());
    EXPECT_EQ(chip.contrast(), 0x27);
    EXPECT_EQ(chip.unknown_commands(), 0u);
    const std::array<uint8_t, 16> table = {0x00, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11,
                                           0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31, 0x38, 0x3F};
    EXPECT_EQ(chip.grey_table(), table);
    EXPECT_EQ(chip.data_bytes(), SSD1320_FRAME_SIZE);
    EXPECT_EQ(chip.levels(), std::vector<uint8_t>(160 * 80, 0));
    // 18 table commands one transfer each, the window, 200 clearing chunks, then supply and display on.
    ASSERT_EQ(fake.log.size(), 1u + 18 + 1 + 200 + 1 + 1);
    EXPECT_EQ(fake.log.front(), "pins");
    EXPECT_EQ(fake.log[1], "cmd 1");
    EXPECT_EQ(fake.log[15], "cmd 16"); // the grey-scale table in one transfer
    EXPECT_EQ(fake.log[19], "cmd 6");
    EXPECT_EQ(fake.log[fake.log.size() - 2], "supply on");
    EXPECT_EQ(fake.log.back(), "cmd 1");
    EXPECT_EQ(fake.waited_ms, 1u + 5 + 10);
}

TEST_F(Ssd1320Test, DrawnFrameIsWhatThePanelShows) {
    ssd1320_init();
    std::vector<uint8_t> packed(SSD1320_FRAME_SIZE);
    // Mixes low and high nibbles across the frame. The i / 80 term shifts the pattern once per
    // 80-byte row (one 160-pixel row), so neighbouring rows differ.
    for(size_t i = 0; i < packed.size(); i++) packed[i] = uint8_t(i * 37 + i / 80);
    ssd1320_draw(packed.data());
    const std::vector<uint8_t> levels = fake.chip.levels();
    for(size_t p = 0; p < levels.size(); p++) {
        const uint8_t byte = packed[p / 2];
        // Pixel p lives in byte p / 2, even pixels in the low nibble and odd pixels in the high
        // one. For example, pixel 3 is the high nibble of byte 1.
        ASSERT_EQ(levels[p], (p & 1) ? byte >> 4 : byte & 0x0F) << "pixel " << p;
    }
    ssd1320_draw(packed.data()); // the window restarts every frame
    EXPECT_EQ(fake.chip.levels(), levels);
}

TEST_F(Ssd1320Test, ContrastAndSleep) {
    ssd1320_init();
    std::vector<uint8_t> packed(SSD1320_FRAME_SIZE, 0xFF);
    ssd1320_draw(packed.data());
    ssd1320_set_contrast(118);
    EXPECT_EQ(fake.chip.contrast(), 118);
    ssd1320_sleep_mode(true);
    EXPECT_FALSE(fake.chip.display_on());
    // While asleep the model shows level 0 everywhere. After waking, the 0xFF frame comes back as
    // level 15, so sleep must leave display memory intact.
    EXPECT_EQ(fake.chip.levels(), std::vector<uint8_t>(160 * 80, 0));
    ssd1320_sleep_mode(false);
    EXPECT_EQ(fake.chip.levels(), std::vector<uint8_t>(160 * 80, 15));
}

TEST_F(Ssd1320Test, TableWalkerSendsCommandsAndWaitsDelays) {
    // The table walker runs here without ssd1320_init, and the fake transmit expects pins that are
    // set up.
    fake.pins_ready = true;
    // Walks as a two-byte command 0x81 0x40 (contrast 0x40), a 7 ms wait, then a one-byte 0xAF
    // (display on), then the end.
    const uint8_t table[] = {0x01, 0x81, 0x40, SSD1320_TABLE_DELAY, 7, 0x00, 0xAF, SSD1320_TABLE_END};
    ssd1320_send_table(table, sizeof(table));
    EXPECT_EQ(fake.chip.contrast(), 0x40);
    EXPECT_TRUE(fake.chip.display_on());
    EXPECT_EQ(fake.waited_ms, 7u);
}

using Ssd1320DeathTest = Ssd1320Test;

TEST_F(Ssd1320DeathTest, MalformedTablesStopTheSystem) {
    // Three failed checks: a length byte of 16 is above 15; the second table ends without
    // SSD1320_TABLE_END; in the third, length 2 asks for three bytes where only one remains.
    uint8_t too_long[20] = {16};
    too_long[19] = SSD1320_TABLE_END;
    EXPECT_DEATH(ssd1320_send_table(too_long, sizeof(too_long)), "");
    const uint8_t unterminated[] = {0x00, 0xAF};
    EXPECT_DEATH(ssd1320_send_table(unterminated, sizeof(unterminated)), "");
    const uint8_t cut_command[] = {0x02, 0x81};
    EXPECT_DEATH(ssd1320_send_table(cut_command, sizeof(cut_command)), "");
}

} // namespace
