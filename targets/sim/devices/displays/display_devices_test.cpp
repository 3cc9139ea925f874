// Both panels as velmora-sim sets them up: on the board at power-on, pictures of what they show.
#include "display_devices.h"

#include "board.h"
#include "panel_png.h"
#include "regs/octospi.h"
#include "regs/tim.h"
#include "sim_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace sim {
namespace {

TEST(DisplayDevices, JoinTheBoardAtPowerOnAndDumpWhatThePanelsShow) {
    sim::reset();
    {
        Board board;
        DisplayDevices displays(board);
        displays.start();
        // The front panel's blocks answer at their addresses now (with their bus clocks on).
        board.rcc().write(0x9C, 1u << 3, 4);    // TIM5
        board.rcc().write(0x90, 1u << 4, 4);    // OCTOSPI1
        board.access_write(TAVO_TIM5_BASE + 0x28, 15, 4, true);
        EXPECT_EQ(board.access_read(TAVO_TIM5_BASE + 0x28, 4, true), 15u);
        EXPECT_NE(board.access_read(TAVO_OCTOSPI1_BASE + 0x20, 4, true) & OCTOSPI_SR_FTF, 0u);

        const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "display_devices_dump";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string error;
        ASSERT_TRUE(displays.dump(dir.string(), &error)) << error;
        unsigned width = 0, height = 0, channels = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(read_png((dir / "front.png").string(), &width, &height, &channels, &pixels));
        EXPECT_EQ(channels, 3u);
        EXPECT_EQ(width * 16, height * 72);
        ASSERT_TRUE(read_png((dir / "back.png").string(), &width, &height, &channels, &pixels));
        EXPECT_EQ(channels, 1u);
        EXPECT_EQ(width * 80, height * 160);

        EXPECT_FALSE(displays.dump((dir / "missing" / "deeper").string(), &error));
        EXPECT_NE(error.find("front.png"), std::string::npos);
    }
    sim::reset();
}

} // namespace
} // namespace sim
