// What only the sim port promises: a run is deterministic to the nanosecond.
#include "rtos_sim.h"
#include "../../../test/rtos_test_util.h"

#include <gtest/gtest.h>

namespace {

// A scenario replayed gives the same trace, event for event and nanosecond for nanosecond.
std::vector<sim::TraceRecord> traced_scenario() {
    TestTasks tasks;
    sim::trace_enable(true);
    rtos_sim_run([&] {
        for(int i = 0; i < 4; i++) {
            tasks.add("w", static_cast<UBaseType_t>(2 + i % 2), [i] {
                for(int k = 0; k < 20; k++) {
                    sim::consume_ns(static_cast<uint64_t>(150'000 * (i + 1)));
                    vTaskDelay(static_cast<TickType_t>(1 + (k + i) % 3));
                }
                if(i == 0) vTaskEndScheduler();
                vTaskDelay(portMAX_DELAY);
            });
        }
    });
    sim::trace_enable(false);
    return sim::trace_records();
}

TEST(RtosTask, ReplayedScenarioGivesAnIdenticalTrace) {
    std::vector<sim::TraceRecord> first = traced_scenario();
    std::vector<sim::TraceRecord> second = traced_scenario();
    EXPECT_GT(first.size(), 100u);
    EXPECT_TRUE(first == second);
}

} // namespace
