// Flash programming on the kernel: the tick and the interrupts above the kernel go on while a page is
// erased and written, so the image's clock keeps up with the board's.
#include "tavo_hal_flash.h"
#include "tavo_hal_test_support.h"

#include "board_fixture.h"
#include "kernel_fixture.h"
#include "tavo/core/kernel.h"

#include <cstring>

namespace {

class FlashTickTest : public sim::BoardFixture {};

TEST_F(FlashTickTest, ProgrammingAPageKeepsTheTick) {
    in_fresh_image([&] {
        uint32_t ticks = 0;
        uint64_t virtual_ns = 0;
        CoreRun run = core_run([&] {
            bring_up_board();
            static uint8_t data[8192];
            memset(data, 0x5A, sizeof(data));
            const uint32_t tick_before = tavo_get_tick();
            const uint64_t ns_before = sim::now_ns();
            tavo_hal_flash_program_page(10, data, sizeof(data));
            ticks = tavo_get_tick() - tick_before;
            virtual_ns = sim::now_ns() - ns_before;
        });
        ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
        ASSERT_GT(virtual_ns, 10'000'000u) << "a page takes tens of milliseconds on the board";
        EXPECT_NEAR(double(ticks), double(virtual_ns) / 1e6, 2.0) << "ticks lost while the page was written";
        EXPECT_EQ(board().flash().contents()[10 * 8192 + 100], 0x5A);
    });
}

} // namespace
