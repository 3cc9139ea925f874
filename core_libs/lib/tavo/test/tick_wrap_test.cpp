// The 32-bit tick count wraps after 49.7 days of uptime: every deadline that straddles the wrap
// must come exactly one interval later, never at once (a plain `now >= expiry` would fire a timer
// due at 0x00000004 as soon as it is started at 0xFFFFFFF0) and never 2^32 ticks late.
#include "kernel_fixture.h"

#include "tavo/core/event_loop.h"
#include "tavo/core/event_loop_timer.h"
#include "tavo/core/kernel.h"
#include "tavo/core/timer.h"

#include <FreeRTOS.h>
#include <task.h>

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t kStartTick = 0xFFFFFFF0u;

struct Fired {
    TavoEventLoop* loop = nullptr;
    std::vector<uint32_t> at;
    size_t budget = 0;
};

void note(void* context) {
    Fired* fired = static_cast<Fired*>(context);
    fired->at.push_back(tavo_get_tick());
    if(fired->loop && fired->at.size() == fired->budget) tavo_event_loop_stop(fired->loop);
}

void start_near_the_wrap() {
    vTaskSetStartTickCount(kStartTick);
}

// `first`, `first + interval`, ... in the tick count's own modular arithmetic.
std::vector<uint32_t> expected_ticks(uint32_t first, uint32_t interval, size_t count) {
    std::vector<uint32_t> ticks;
    for(size_t i = 0; i < count; i++) ticks.push_back(first + (uint32_t)i * interval);
    return ticks;
}

struct WrapCase {
    const char* name;
    bool periodic;
    uint32_t interval;
    size_t count;
};

class TavoTickWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TavoTickWrap, EventLoopTimerFiresOneIntervalAfterEachStartAcrossTheWrap) {
    const WrapCase& c = GetParam();
    Fired fired;
    uint32_t t = 0;
    core_run(
        [&] {
            fired.loop = tavo_event_loop_alloc();
            fired.budget = c.count;
            TavoEventLoopTimer* timer = tavo_event_loop_timer_alloc(
                fired.loop, note, c.periodic ? TavoEventLoopTimerTypePeriodic : TavoEventLoopTimerTypeOnce, &fired);
            t = tavo_get_tick();
            tavo_event_loop_timer_start(timer, c.interval);
            tavo_event_loop_run(fired.loop);
            tavo_event_loop_timer_free(timer);
            tavo_event_loop_free(fired.loop);
        },
        start_near_the_wrap);
    ASSERT_GE(t, kStartTick); // the body started before the wrap
    EXPECT_EQ(fired.at, expected_ticks(t + c.interval, c.interval, c.count));
}

TEST_P(TavoTickWrap, KernelTimerFiresOneIntervalAfterEachStartAcrossTheWrap) {
    const WrapCase& c = GetParam();
    Fired fired;
    uint32_t t = 0;
    core_run(
        [&] {
            TavoTimer* timer =
                tavo_timer_alloc(note, c.periodic ? TavoTimerTypePeriodic : TavoTimerTypeOnce, &fired);
            t = tavo_get_tick();
            EXPECT_EQ(tavo_timer_start(timer, c.interval), TavoStatusOk);
            // Half an interval past the last expected expiry: nothing more may come.
            tavo_delay_tick(c.interval * (uint32_t)c.count + c.interval / 2);
            EXPECT_EQ(tavo_timer_stop(timer), TavoStatusOk);
        },
        start_near_the_wrap);
    ASSERT_GE(t, kStartTick);
    EXPECT_EQ(fired.at, expected_ticks(t + c.interval, c.interval, c.count));
}

INSTANTIATE_TEST_SUITE_P(Timers, TavoTickWrap,
                         ::testing::Values(
                             // Due at 0x00000004 when started at 0xFFFFFFF0.
                             WrapCase{"OnceDueAfterTheWrap", false, 20, 1},
                             // Expiries on both sides of the wrap, phase kept through it.
                             WrapCase{"PeriodicThroughTheWrap", true, 7, 5}),
                         [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(TavoTickWrapDelay, DelayEndsAfterExactlyItsTicks) {
    uint32_t before = 0, after = 0;
    core_run(
        [&] {
            before = tavo_get_tick();
            tavo_delay_tick(40);
            after = tavo_get_tick();
        },
        start_near_the_wrap);
    ASSERT_GE(before, kStartTick);
    EXPECT_LT(after, before); // the count did wrap
    EXPECT_EQ(after - before, 40u);
}

} // namespace
