// Scheduling, delays, time slicing, suspension, deletion, notifications, thread-local pointers.
#include "rtos_test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(RtosTask, HighestPriorityRunsFirstAndEndSchedulerReturns) {
    TestTasks tasks;
    std::vector<std::string> order;
    sim::RunResult r = rtos_sim_run([&] {
        tasks.add("low", 1, [&] {
            order.push_back("low");
            vTaskEndScheduler();
        });
        tasks.add("high", 3, [&] { order.push_back("high"); });
        tasks.add("mid", 2, [&] { order.push_back("mid"); });
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned);
    EXPECT_EQ(order, (std::vector<std::string>{"high", "mid", "low"}));
}

TEST(RtosTask, DelayIsTickExactInVirtualTime) {
    TestTasks tasks;
    uint64_t woke_ns = 0;
    TickType_t woke_tick = 0;
    rtos_sim_run([&] {
        tasks.add("sleeper", 5, [&] {
            vTaskDelay(10);
            woke_ns = sim::now_ns();
            woke_tick = xTaskGetTickCount();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(woke_tick, 10u);
    EXPECT_EQ(woke_ns, 10 * kNsPerTick);
}

} // namespace
