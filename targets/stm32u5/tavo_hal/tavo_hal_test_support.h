#pragma once
// Shared by the hardware layer's kernel-level tests.
#include "tavo_hal_clock.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_os.h"
#include "tavo_hal_resources.h"
#include "tavo_hal_rtc.h"

#include "image_vectors.h"
#include "sim_core.h"
#include "tavo_hal_interrupt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The start-up a driver relies on: the runtime's board table, full-speed clocks, DMA channels, pins and the interrupt vectors.
// Also usable before the scheduler starts (core_run's `before`): SysTick runs from the clock
// layer's early step on, so its vector is in place first.
inline void bring_up_board() {
    install_image_board();
    sim::exception_set_handler(sim::kExceptionSysTick, tavo_hal_os_tick);
    tavo_hal_cortex_init_early();
    tavo_hal_clock_init_early();
    tavo_hal_dma_init_early();
    tavo_hal_resources_init_early();
    tavo_hal_rtc_init_early();
    tavo_hal_clock_init();
    install_image_vectors();
    tavo_hal_interrupt_init();
}

// The hardware layer keeps its ports, channels and services in module state for the life of the
// image, as on the board; a case that needs them from reset runs in a process of its own.
// VELMORA_TEST_IN_PROCESS=1 runs it in this process instead (one test at a time), to read its
// failures or to debug it.
template <typename Body> void in_fresh_image(Body body) {
    if(std::getenv("VELMORA_TEST_IN_PROCESS")) {
        body();
        return;
    }
    EXPECT_EXIT(
        {
            body();
            std::fflush(nullptr);
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
