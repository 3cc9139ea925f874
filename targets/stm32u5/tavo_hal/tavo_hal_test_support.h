#pragma once
// Shared by the hardware layer's kernel-level tests.
#include "tavo_hal_clock.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_resources.h"
#include "tavo_hal_rtc.h"

#include "sim_core.h"
#include "tavo/core/interrupt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The start-up a driver relies on: full-speed clocks, DMA channels, pins and the interrupt vectors.
inline void bring_up_board() {
    tavo_hal_cortex_init_early();
    tavo_hal_clock_init_early();
    tavo_hal_dma_init_early();
    tavo_hal_resources_init_early();
    tavo_hal_rtc_init_early();
    tavo_hal_clock_init();
    for(uint32_t i = 0; i < tavo_hal_interrupt_vector_count; i++) {
        const TavoHalInterruptVectorEntry& v = tavo_hal_interrupt_vectors[i];
        if(v.irqn >= 0) sim::nvic_set_handler(v.irqn, v.handler);
    }
    tavo_hal_interrupt_init();
}

// The hardware layer keeps its ports, channels and services in module state for the life of the
// image, as on the board; a case that needs them from reset runs in a process of its own.
template <typename Body> void in_fresh_image(Body body) {
    EXPECT_EXIT(
        {
            body();
            std::fflush(nullptr);
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
