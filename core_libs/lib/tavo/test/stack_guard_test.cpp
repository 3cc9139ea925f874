// The MPU stack guard follows the running thread: with the hardware layer's guard in the board table,
// the switch hook tavo_init hands the kernel moves the 32-byte read-only region to the incoming
// stack's bottom.
#include "kernel_fixture.h"

#include "tavo/core/board.h"
#include "tavo/core/kernel.h"
#include "tavo/core/thread.h"
#include "tavo_hal_mpu.h"

#include "board_fixture.h"

#include <FreeRTOS.h>
#include <task.h>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kGuardSize = 32;

// Where the guard must be while the calling thread runs.
uint32_t guard_base_for_current_thread() {
    TaskStatus_t status;
    vTaskGetInfo(nullptr, &status, pdFALSE, eRunning);
    return ((uint32_t)(uintptr_t)status.pxStackBase + kGuardSize - 1) & ~(kGuardSize - 1);
}

struct Seen {
    uint32_t expected = 0, guard = 0;
};

Seen guard_now() {
    const sim::MpuModel::Region& region = sim::Board::current()->mpu().region(TavoHalMpuRegionStack);
    return {guard_base_for_current_thread(), region.rbar & ~(kGuardSize - 1)};
}

using TavoStackGuard = sim::BoardFixture;

// The runtime's default board with the hardware layer's guard.
void install_guard() {
    static TavoBoard board;
    board = tavo_board_default;
    board.stack_guard = tavo_hal_mpu_set_stack_protection;
    tavo_board_install(&board);
}

TEST_F(TavoStackGuard, GuardMovesToTheBottomOfEachIncomingStack) {
    Seen test_thread, other_thread, test_again;
    uint32_t guard_end = 0;
    core_run(
        [&] {
            test_thread = guard_now();
            guard_end = board_->mpu().region(TavoHalMpuRegionStack).rlar & ~(kGuardSize - 1);
            TavoThread* other = tavo_thread_alloc_ex(
                "Other", 2048, [](void* context) -> int32_t {
                    *static_cast<Seen*>(context) = guard_now();
                    return 0;
                },
                &other_thread);
            tavo_thread_set_priority(other, TavoThreadPriorityHigh);
            tavo_thread_start(other); // runs at once: it outranks this thread
            tavo_thread_join(other);
            test_again = guard_now();
            tavo_thread_free(other);
        },
        [] {
            install_guard();
            tavo_hal_mpu_init();
        });
    EXPECT_EQ(test_thread.guard, test_thread.expected);
    EXPECT_EQ(guard_end, test_thread.expected); // 32 bytes: the limit's block is the base's
    EXPECT_EQ(other_thread.guard, other_thread.expected);
    EXPECT_NE(other_thread.expected, test_thread.expected);
    EXPECT_EQ(test_again.guard, test_thread.expected);
}

} // namespace
