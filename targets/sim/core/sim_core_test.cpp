// The virtual core without the kernel: contexts handing the core over, stopping a run from any
// context, ending contexts, and the cycle counter's rate.
#include "sim_core.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <vector>

namespace {

class SimCoreTest : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override { sim::reset(); }
};

// Hands thread mode to `to` the way PendSV does: the switch happens at the scheduling point.
void switch_to(sim::Context* to) {
    sim::set_thread_context(to);
    sim::scheduling_point();
}

// Three contexts pass the core around a ring; each keeps a stack buffer and its floating-point
// rounding mode across the switches, as each task keeps its registers on the board.
TEST_F(SimCoreTest, ContextsKeepTheirStacksAndRegistersAcrossSwitches) {
    constexpr int kRounds = 200;
    constexpr int kRing = 3;
    static const int kRounding[kRing] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD};
    std::vector<sim::Context*> ring(kRing);
    sim::Context* boot = nullptr;
    std::vector<int> order;
    bool intact = true;
    sim::RunResult r = sim::run([&] {
        boot = sim::running_context();
        for(int i = 0; i < kRing; i++) {
            ring[i] = sim::context_create("ring" + std::to_string(i), [&, i] {
                std::fesetround(kRounding[i]);
                unsigned char pattern[64 * 1024]; // deep enough to notice two contexts sharing a stack
                std::memset(pattern, i + 1, sizeof pattern);
                for(int round = 0; round < kRounds; round++) {
                    order.push_back(i);
                    switch_to(i + 1 < kRing ? ring[i + 1] : boot);
                    for(unsigned char byte : pattern) intact = intact && byte == i + 1;
                    intact = intact && std::fegetround() == kRounding[i];
                }
                sim::halt(0);
            });
        }
        for(;;) switch_to(ring[0]);
    });
    EXPECT_EQ(r.reason, sim::StopReason::Halted);
    EXPECT_TRUE(intact);
    ASSERT_EQ(order.size(), size_t{kRounds * kRing});
    for(size_t n = 0; n < order.size(); n++) ASSERT_EQ(order[n], int(n % kRing)) << n;
}

// A halt deep inside a context returns from run() with its code; the next run starts cleanly even
// though the previous one stopped in the middle of a context's stack.
TEST_F(SimCoreTest, HaltFromAnyContextEndsTheRunAndAnotherRunFollows) {
    for(int code : {7, 9}) {
        sim::reset();
        sim::RunResult r = sim::run([code] {
            sim::Context* worker = sim::context_create("worker", [code] {
                sim::consume_ns(1000);
                sim::halt(code);
            });
            switch_to(worker);
            ADD_FAILURE() << "the boot context was resumed after the halt";
        });
        EXPECT_EQ(r.reason, sim::StopReason::Halted);
        EXPECT_EQ(r.exit_code, code);
        EXPECT_EQ(sim::now_ns(), 1000u);
        EXPECT_FALSE(sim::in_run());
    }
}

// Ending contexts (waiting ones and the running one) many times over: none of them runs again and
// their stacks are reused, so a long run does not pile them up.
TEST_F(SimCoreTest, EndedContextsNeverRunAgain) {
    int resumed_after_end = 0;
    int started = 0;
    sim::RunResult r = sim::run([&] {
        sim::Context* boot = sim::running_context();
        for(int i = 0; i < 500; i++) {
            bool self_end = i % 2 == 0;
            sim::Context* c = nullptr;
            c = sim::context_create("short", [&, self_end] {
                started++;
                if(self_end) sim::context_destroy(c);
                switch_to(boot);
                resumed_after_end++;
                for(;;) switch_to(boot);
            });
            switch_to(c);
            if(!self_end) sim::context_destroy(c);
        }
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned);
    EXPECT_EQ(started, 500);
    EXPECT_EQ(resumed_after_end, 0);
}

TEST_F(SimCoreTest, CycleCounterFollowsTheCoreClockWithoutJumps) {
    sim::run([] {
        sim::consume_ns(1'000'000); // 1 ms at 160 MHz
        EXPECT_EQ(sim::cycle_counter_peek(), 160'000u);
        sim::set_cycle_counter_hz(4'000'000);
        EXPECT_EQ(sim::cycle_counter_peek(), 160'000u);
        sim::consume_ns(1'000'000);
        EXPECT_EQ(sim::cycle_counter_peek(), 164'000u);
        sim::cycle_counter_write(0);
        sim::consume_ns(250);
        EXPECT_EQ(sim::cycle_counter_peek(), 1u);
        EXPECT_EQ(sim::cycle_counter_hz(), 4'000'000u);
    });
    sim::reset_core(); // a system reset: the count goes on at the default rate until the board says
    EXPECT_EQ(sim::cycle_counter_hz(), sim::kCoreClockHz);
    EXPECT_EQ(sim::cycle_counter_peek(), 1u);
}

} // namespace
