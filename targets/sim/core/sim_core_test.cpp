// The virtual core without the kernel: contexts handing the core over, stopping a run from any
// context, ending contexts, the cycle counter's rate, faults and the register file.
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

// What a fault handler saw when it ran.
struct Taken {
    int exception = 0;
    uint32_t ipsr = 0;
    sim::FaultStatus status;
    sim::CoreRegisters frame;
    bool from_fault = false;
};
std::vector<Taken> taken;

void record_fault_handler() {
    Taken t;
    t.exception = static_cast<int>(sim::current_ipsr());
    t.ipsr = sim::current_ipsr();
    t.status = sim::fault_status();
    t.frame = sim::record_crash_frame(nullptr, &t.from_fault);
    taken.push_back(t);
}

// A fresh core whose fault vectors record what they see (sim::reset() clears the vectors).
void reset_with_recording_handlers() {
    sim::reset();
    taken.clear();
    for(int e : {sim::kExceptionHardFault, sim::kExceptionMemManage, sim::kExceptionBusFault, sim::kExceptionUsageFault}) {
        sim::exception_set_handler(e, record_fault_handler);
    }
}

class SimFaultTest : public SimCoreTest {
protected:
    void SetUp() override { reset_with_recording_handlers(); }
};

constexpr uint32_t kAllFaultsEnabled = sim::kShcsrMemFaultEna | sim::kShcsrBusFaultEna | sim::kShcsrUsgFaultEna;
constexpr uint32_t kDaccViol = 1u << 1, kPreciseErr = 1u << 9, kUndefInstr = 1u << 16, kDivByZero = 1u << 25;

// Which handler a synchronous fault reaches, and what the status registers say when it gets there.
TEST_F(SimFaultTest, FaultsAreTakenAtOnceOrEscalateToHardFault) {
    struct Case {
        const char* what;
        int exception;
        uint32_t status, address, shcsr, primask;
        int handler;
        sim::FaultStatus expected;
    };
    const Case cases[] = {
        {"memory fault with its address", sim::kExceptionMemManage, kDaccViol | sim::kCfsrMmarValid, 0x20100000,
         kAllFaultsEnabled, 0, sim::kExceptionMemManage, {kDaccViol | sim::kCfsrMmarValid, 0, 0x20100000, 0}},
        {"address without MMARVALID stays out", sim::kExceptionMemManage, kDaccViol, 0x1234, kAllFaultsEnabled, 0,
         sim::kExceptionMemManage, {kDaccViol, 0, 0, 0}},
        {"bus fault with BFAR", sim::kExceptionBusFault, kPreciseErr | sim::kCfsrBfarValid, 0, kAllFaultsEnabled, 0,
         sim::kExceptionBusFault, {kPreciseErr | sim::kCfsrBfarValid, 0, 0, 0}},
        {"usage fault bits", sim::kExceptionUsageFault, kUndefInstr | kDivByZero, 0, kAllFaultsEnabled, 0,
         sim::kExceptionUsageFault, {kUndefInstr | kDivByZero, 0, 0, 0}},
        {"disabled fault is forced", sim::kExceptionUsageFault, kDivByZero, 0, sim::kShcsrMemFaultEna, 0,
         sim::kExceptionHardFault, {kDivByZero, sim::kHfsrForced, 0, 0}},
        {"masked fault is forced", sim::kExceptionBusFault, kPreciseErr | sim::kCfsrBfarValid, 0x40000000,
         kAllFaultsEnabled, 1, sim::kExceptionHardFault, {kPreciseErr | sim::kCfsrBfarValid, sim::kHfsrForced, 0, 0x40000000}},
        {"hard fault of its own", sim::kExceptionHardFault, sim::kHfsrVectTbl, 0, kAllFaultsEnabled, 1,
         sim::kExceptionHardFault, {0, sim::kHfsrVectTbl, 0, 0}},
    };
    for(const Case& c : cases) {
        reset_with_recording_handlers();
        sim::RunResult r = sim::run([&c] {
            sim::set_shcsr(c.shcsr);
            sim::set_primask(c.primask);
            sim::raise_fault(c.exception, c.status, c.address);
            EXPECT_EQ(sim::current_ipsr(), 0u) << c.what;
        });
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << c.what;
        ASSERT_EQ(taken.size(), 1u) << c.what;
        EXPECT_EQ(taken[0].exception, c.handler) << c.what;
        EXPECT_EQ(taken[0].status.cfsr, c.expected.cfsr) << c.what;
        EXPECT_EQ(taken[0].status.hfsr, c.expected.hfsr) << c.what;
        EXPECT_EQ(taken[0].status.mmfar, c.expected.mmfar) << c.what;
        EXPECT_EQ(taken[0].status.bfar, c.expected.bfar) << c.what;
    }
}

// A fault inside a handler preempts it when its priority is more urgent and escalates otherwise; a
// fault inside the HardFault handler locks the core up.
TEST_F(SimFaultTest, FaultPriorityAgainstTheRunningHandlerAndLockup) {
    static int outcome;
    static int fault_priority;
    for(int priority : {3, 8}) {
        reset_with_recording_handlers();
        fault_priority = priority;
        sim::run([] {
            sim::set_shcsr(kAllFaultsEnabled);
            sim::exception_set_priority(sim::kExceptionMemManage, static_cast<uint8_t>(fault_priority));
            sim::nvic_set_handler(20, [] { sim::raise_fault(sim::kExceptionMemManage, kDaccViol); });
            sim::nvic_set_priority(20, 5);
            sim::nvic_enable(20);
            sim::nvic_set_pending(20);
        });
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].exception, priority < 5 ? sim::kExceptionMemManage : sim::kExceptionHardFault) << priority;
        EXPECT_EQ(taken[0].frame.xpsr & 0x1FFu, 16u + 20u) << "the frame shows the interrupted handler";
    }
    sim::reset();
    sim::exception_set_handler(sim::kExceptionHardFault, [] {
        outcome++;
        sim::raise_fault(sim::kExceptionUsageFault, kUndefInstr);
    });
    outcome = 0;
    sim::RunResult r = sim::run([] { sim::raise_fault(sim::kExceptionHardFault, sim::kHfsrVectTbl); });
    EXPECT_EQ(r.reason, sim::StopReason::Halted);
    EXPECT_EQ(r.exit_code, sim::kLockupExitCode);
    EXPECT_EQ(outcome, 1);
}

// NMI is held off by nothing but a running NMI; PRIMASK does not stop it.
TEST_F(SimFaultTest, NmiRunsThroughPrimask) {
    static int nmi_runs;
    nmi_runs = 0;
    sim::exception_set_handler(sim::kExceptionNMI, [] { nmi_runs++; });
    sim::run([] {
        sim::set_primask(1);
        sim::exception_set_pending(sim::kExceptionNMI);
        EXPECT_EQ(nmi_runs, 1);
    });
    EXPECT_EQ(sim::exception_get_priority(sim::kExceptionNMI), -2);
    EXPECT_EQ(sim::exception_get_priority(sim::kExceptionHardFault), -1);
}

// The faulting context's register file is the frame the handler reports; a crash outside a fault
// reports the running file with lr at the crash site; each context has its own file.
TEST_F(SimFaultTest, RegisterFramesFollowTheFaultingContext) {
    sim::CoreRegisters set;
    for(uint32_t i = 0; i < 13; i++) set.r[i] = 0xA0000000u + i;
    set.lr = 0x20001235;
    set.pc = 0x20001240;
    sim::CoreRegisters boot_at_start, other_at_fault;
    sim::CoreRegisters outside_fault;
    bool outside_from_fault = true;
    sim::run([&] {
        boot_at_start = sim::registers();
        sim::Context* boot = sim::running_context();
        sim::Context* other = sim::context_create("other", [&] {
            sim::registers() = set;
            sim::set_shcsr(kAllFaultsEnabled);
            sim::raise_fault(sim::kExceptionUsageFault, kDivByZero);
            other_at_fault = sim::context_registers(sim::running_context());
            switch_to(boot);
            for(;;) switch_to(boot);
        });
        switch_to(other);
        outside_fault = sim::record_crash_frame(reinterpret_cast<const void*>(&switch_to), &outside_from_fault);
    });
    EXPECT_EQ(boot_at_start.sp, sim::kMainStackTop);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken[0].from_fault);
    EXPECT_EQ(taken[0].frame, set);
    EXPECT_EQ(other_at_fault, set);
    EXPECT_FALSE(outside_from_fault);
    EXPECT_EQ(outside_fault.r[0], 0u) << "the boot context's own file";
    EXPECT_EQ(outside_fault.lr, sim::code_address(reinterpret_cast<const void*>(&switch_to)));
    EXPECT_EQ(sim::crash_frame(), outside_fault);
}

TEST(SimCodeAddress, ImageAddressesKeepTheProgramsLayout) {
    auto a = reinterpret_cast<const char*>(&sim::halt);
    auto b = reinterpret_cast<const char*>(&sim::run);
    EXPECT_EQ(sim::code_address(b) - sim::code_address(a), static_cast<uint32_t>(b - a));
    EXPECT_EQ(sim::code_address(a) & 1u, 1u);
    EXPECT_GE(sim::code_address(a), sim::kImageBase);
}

} // namespace
