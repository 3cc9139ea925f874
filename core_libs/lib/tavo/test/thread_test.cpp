/*
 * Covers the thread layer: life-cycle callbacks and restart, application ids and how children
 * inherit them, per-thread flags, delays, argument checks that crash, and heap tracing. The helper
 * entries return a fixed code or write the running thread's app id into a caller's string;
 * start_recording_child starts such a child, so the id a child inherits from its creator can be
 * read after the run. Most tests run in the Test thread through core_run and check captured locals
 * afterwards; death tests need exit code 2 and a report naming the crashing thread.
 */
#include "image_helpers.h"
#include "kernel_fixture.h"

#include "tavo/core/cpu.h"
#include "tavo/core/kernel.h"
#include "tavo/core/memmgr.h"
#include "tavo/core/thread.h"
#include "tavo/core/timer.h"
#include "tavo/tavo.h"

#include <FreeRTOS.h>
#include <task.h>

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using ::testing::ExitedWithCode;

namespace {

// Fixed code that the life-cycle test reads back through tavo_thread_get_return_code.
int32_t return_seven(void*) {
    return 7;
}

// Writes the running thread's app id into the std::string passed as context.
int32_t record_own_appid(void* context) {
    *static_cast<std::string*>(context) = tavo_thread_get_appid(tavo_thread_get_current_id());
    return 0;
}

// Starts a child that records the application id it was given.
int32_t start_recording_child(void* context) {
    // The child is left running; callers sleep a few ticks after this before they read the string.
    tavo_thread_start(tavo_thread_alloc_ex("Child", 1024, record_own_appid, context));
    return 0;
}

TEST(TavoThread, LifeCycleReachesStoppedOnlyThroughTheScrubber) {
    std::vector<std::pair<TavoThreadState, std::string>> seen;
    int32_t code = -1;
    CoreRun run = core_run([&] {
        TavoThread* t = tavo_thread_alloc_ex("Worker", 1024, return_seven, nullptr);
        tavo_thread_set_state_context(t, &seen);
        // Records the state together with the name of the thread that runs the callback, which
        // shows which thread drives each transition.
        tavo_thread_set_state_callback(t, [](TavoThread*, TavoThreadState state, void* context) {
            const char* name = tavo_thread_get_name(tavo_thread_get_current_id());
            static_cast<std::vector<std::pair<TavoThreadState, std::string>>*>(context)->push_back(
                {state, name ? name : ""});
        });
        tavo_thread_start(t);
        // join returns true once the worker has stopped.
        EXPECT_TRUE(tavo_thread_join(t));
        code = tavo_thread_get_return_code(t);
        // A stopped thread starts again with the same record and stack.
        tavo_thread_start(t);
        tavo_thread_join(t);
        tavo_thread_free(t);
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(code, 7);
    using S = std::pair<TavoThreadState, std::string>;
    // Starting is reported from Test, the caller of start; Running and Stopping from Worker
    // itself; and Stopped from Init, the scrubber thread. The second start repeats the same four,
    // 8 entries in all.
    std::vector<S> once = {S{TavoThreadStateStarting, "Test"}, S{TavoThreadStateRunning, "Worker"},
                           S{TavoThreadStateStopping, "Worker"}, S{TavoThreadStateStopped, "Init"}};
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(std::vector<S>(seen.begin(), seen.begin() + 4), once);
    EXPECT_EQ(std::vector<S>(seen.begin() + 4, seen.end()), once);
}

TEST(TavoThread, ApplicationIds) {
    std::string before_scheduler, inherited, unknown, from_timer_task, of_null, of_kernel_task;
    CoreRun run = core_run(
        [&] {
            // Parent has app id "storage" and starts a child, which inherits it.
            TavoThread* parent = tavo_thread_alloc_ex("Parent", 2048, start_recording_child, &inherited);
            tavo_thread_set_appid(parent, "storage");
            tavo_thread_start(parent);
            tavo_thread_join(parent);
            // The delay lets the unjoined child run and fill its string before the next step.
            tavo_delay_tick(2);
            // With the id cleared, a child started by Parent reports "unknown"; the context is
            // switched so this child writes to unknown.
            tavo_thread_set_appid(parent, nullptr);
            tavo_thread_set_context(parent, &unknown);
            tavo_thread_start(parent);
            tavo_thread_join(parent);
            tavo_delay_tick(2);
            tavo_thread_free(parent);

            // A child started from a timer callback also gets "unknown".
            TavoTimer* timer = tavo_timer_alloc([](void* context) { start_recording_child(context); },
                                                TavoTimerTypeOnce, &from_timer_task);
            tavo_timer_start(timer, 1);
            tavo_delay_tick(5);
            // A null thread and the kernel's idle task both report "system".
            of_null = tavo_thread_get_appid(nullptr);
            of_kernel_task = tavo_thread_get_appid(xTaskGetIdleTaskHandle());
        },
        [&] { tavo_thread_start(tavo_thread_alloc_ex("Early", 1024, record_own_appid, &before_scheduler)); });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(before_scheduler, "driver");
    EXPECT_EQ(inherited, "storage");
    EXPECT_EQ(unknown, "unknown");
    EXPECT_EQ(from_timer_task, "unknown");
    EXPECT_EQ(of_null, "system");
    EXPECT_EQ(of_kernel_task, "system");
}

TEST(TavoThread, FlagsSetAndWait) {
    uint32_t bad = 0, poll = 0, expired = 0, any = 0, all = 0, after_clear = 0;
    uint32_t waited_ticks = 0;
    CoreRun run = core_run([&] {
        TavoThreadId self = tavo_thread_get_current_id();
        // Bit 31 cannot be set: the call returns 0xFFFFFFFC instead of a flag word.
        bad = tavo_thread_flags_set(self, 0x80000000u);
        // With bit 0x1 clear, a zero timeout returns 0xFFFFFFFD at once, and a 10-tick timeout
        // returns 0xFFFFFFFE after exactly 10 ticks.
        poll = tavo_thread_flags_wait(0x1, TavoFlagWaitAny, 0);
        uint32_t start = tavo_get_tick();
        expired = tavo_thread_flags_wait(0x1, TavoFlagWaitAny, 10);
        waited_ticks = tavo_get_tick() - start;
        // Set returns the flag word after the new bits are in it, 0x6.
        EXPECT_EQ(tavo_thread_flags_set(self, 0x6), 0x6u);
        // Waiting for any of 0x3 matches 0x2, returns the whole word 0x6 and clears only 0x2,
        // leaving 0x4.
        any = tavo_thread_flags_wait(0x3, TavoFlagWaitAny, 0);
        tavo_thread_flags_set(self, 0x1);
        // WaitAll needs both 0x4 and 0x1; it returns 0x5 and clears both bits.
        all = tavo_thread_flags_wait(0x5, TavoFlagWaitAll, 0); // 0x4 left over, 0x1 new
        // Setting 0 changes nothing and returns the current word, now empty.
        after_clear = tavo_thread_flags_set(self, 0);
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(bad, 0xFFFFFFFCu);
    EXPECT_EQ(poll, 0xFFFFFFFDu);
    EXPECT_EQ(expired, 0xFFFFFFFEu);
    EXPECT_EQ(waited_ticks, 10u);
    EXPECT_EQ(any, 0x6u);     // the whole word, only 0x2 cleared
    EXPECT_EQ(all, 0x5u);
    EXPECT_EQ(after_clear, 0x0u);
}

// Bits that are already set satisfy a wait at once, even when an earlier wait took the notification
// that brought them.
TEST(TavoThread, FlagsWaitSeesBitsSetBeforeIt) {
    uint32_t first = 0, second = 0, second_ticks = 99, all = 0;
    CoreRun run = core_run([&] {
        TavoThreadId self = tavo_thread_get_current_id();
        tavo_thread_flags_set(self, 0x6);
        // The first wait returns 0x6 and clears only 0x2, so 0x4 stays set.
        first = tavo_thread_flags_wait(0x2, TavoFlagWaitAny, 0);
        uint32_t start = tavo_get_tick();
        // 0x4 is already set, so the wait returns at once after 0 ticks without needing another
        // notification.
        second = tavo_thread_flags_wait(0x4, TavoFlagWaitAny, 10);
        second_ticks = tavo_get_tick() - start;
        tavo_thread_flags_set(self, 0x18);
        // NoClear leaves 0x8 set, so the WaitAll on 0x18 that follows is met at once despite the
        // forever timeout.
        tavo_thread_flags_wait(0x8, TavoFlagWaitAny | TavoFlagNoClear, 0);
        all = tavo_thread_flags_wait(0x18, TavoFlagWaitAll, TavoWaitForever);
    });
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned);
    EXPECT_EQ(first, 0x6u);
    EXPECT_EQ(second, 0x4u);
    EXPECT_EQ(second_ticks, 0u);
    EXPECT_EQ(all, 0x18u);
}

struct FlagsAt {
    TavoThreadId target;
    std::vector<std::pair<uint32_t, uint32_t>> tick_and_flags;
};

// Works through the plan in order, sleeping the plan tick minus the current tick before setting
// each entry's flags on the target.
int32_t set_flags_at(void* context) {
    auto* plan = static_cast<FlagsAt*>(context);
    for(auto [tick, flags] : plan->tick_and_flags) {
        tavo_delay_tick(tick - tavo_get_tick());
        tavo_thread_flags_set(plan->target, flags);
    }
    return 0;
}

// Notifications of other bits wake the wait without shortening it: the time-out counts from the call.
TEST(TavoThread, FlagsWaitTimeOutCountsFromTheCall) {
    struct Case {
        uint32_t timeout;
        uint32_t result;
        uint32_t ticks;
    };
    // Other bits at 30 and 60, the awaited bit at 90.
    const Case cases[] = {{100, 0x7, 90}, {80, 0xFFFFFFFEu, 80}, {TavoWaitForever, 0x7, 90}};
    for(const Case& c : cases) {
        uint32_t result = 0, ticks = 0;
        FlagsAt plan;
        core_run([&] {
            plan.target = tavo_thread_get_current_id();
            uint32_t start = tavo_get_tick();
            // The plan ticks are absolute, offset from start, so the setter's timing does not
            // depend on when it first gets scheduled.
            plan.tick_and_flags = {{start + 30, 0x2}, {start + 60, 0x4}, {start + 90, 0x1}};
            TavoThread* setter = tavo_thread_alloc_ex("Setter", 2048, set_flags_at, &plan);
            tavo_thread_start(setter);
            result = tavo_thread_flags_wait(0x1, TavoFlagWaitAny, c.timeout);
            ticks = tavo_get_tick() - start;
            tavo_thread_join(setter);
            tavo_thread_free(setter);
        });
        EXPECT_EQ(result, c.result) << c.timeout;
        EXPECT_EQ(ticks, c.ticks) << c.timeout;
    }
}

TEST(TavoThread, DelayMsBlocksOneTickMoreThanAsked) {
    uint32_t five = 0, zero = 1;
    core_run([&] {
        uint32_t start = tavo_get_tick();
        // Five ms takes 6 ticks, one more than asked, while a zero delay takes none.
        tavo_delay_ms(5);
        five = tavo_get_tick() - start;
        start = tavo_get_tick();
        tavo_delay_ms(0);
        zero = tavo_get_tick() - start;
    });
    EXPECT_EQ(five, 6u);
    EXPECT_EQ(zero, 0u);
}

TEST(TavoThreadDeath, MisuseCrashesWithTheCheckMessage) {
    struct Case {
        const char* what;
        std::function<void()> body;
    };
    // Each misuse must fail a check reported from Test: stack size 0, 262144 or not a multiple of
    // 4; priority 32; joining itself; resizing a service thread's stack; reading the return code
    // of a running thread.
    std::vector<Case> cases = {
        {"stack 0", [] { tavo_thread_set_stack_size(tavo_thread_alloc(), 0); }},
        {"stack 262144", [] { tavo_thread_set_stack_size(tavo_thread_alloc(), 262144); }},
        {"stack not /4", [] { tavo_thread_set_stack_size(tavo_thread_alloc(), 1022); }},
        {"priority 32", [] { tavo_thread_set_priority(tavo_thread_alloc(), (TavoThreadPriority)32); }},
        {"join self", [] { tavo_thread_join(tavo_thread_get_current()); }},
        {"service stack", [] {
             tavo_thread_set_stack_size(tavo_thread_alloc_service("S", 1024, return_seven, nullptr), 2048);
         }},
        {"return code while running", [] { tavo_thread_get_return_code(tavo_thread_get_current()); }},
    };
    for(auto& c : cases) {
        EXPECT_EXIT(core_run_and_exit(c.body), ExitedWithCode(2), "\\[CRASH\\]\\[Test\\] tavo_check failed") << c.what;
    }
}

// Start-up as main does it, with a failed check before the scheduler starts: before any task exists
// the report names main; from the Init thread's creation on, the task that will run first.
TEST(TavoThreadDeath, CrashBeforeTheSchedulerNamesTheFirstTask) {
    struct Case {
        bool create_init;
        const char* report;
    };
    const Case cases[] = {
        {false, "\\[CRASH\\]\\[main\\] tavo_check failed"},
        {true, "\\[CRASH\\]\\[Init\\] tavo_check failed"},
    };
    for(const Case& c : cases) {
        EXPECT_EXIT(
            {
                sim::RunResult r = rtos_sim_run([&] {
                    tavo_init();
                    if(c.create_init) {
                        TavoThread* init = tavo_thread_alloc_ex("Init", 4096, return_seven, nullptr);
                        tavo_thread_set_priority(init, TavoThreadPriorityInit);
                        tavo_thread_start(init);
                    }
                    // The failed check ends the process here, so the scheduler start is never
                    // reached.
                    test_image_check_positive(-1);
                    vTaskStartScheduler();
                });
                std::fflush(nullptr);
                _exit(r.exit_code);
            },
            ExitedWithCode(2), c.report)
            << c.create_init;
    }
}

TEST(TavoThread, LimitsThatAreAccepted) {
    core_run([] {
        TavoThread* t = tavo_thread_alloc();
        // 262140 is the largest multiple of 4 below the rejected 262144, and 31 is one below the
        // rejected 32.
        tavo_thread_set_stack_size(t, 262140);
        tavo_thread_set_priority(t, (TavoThreadPriority)31);
        EXPECT_TRUE(tavo_thread_join(t)); // never started: returns at once
        tavo_thread_free(t);
    });
}

TEST(TavoThreadDeath, ServiceThreadThatReturnsCrashes) {
    EXPECT_EXIT(core_run_and_exit([] {
                    // The service thread's entry returns, which crashes the run; the 10-tick delay
                    // gives it time to run and return.
                    tavo_thread_start(tavo_thread_alloc_service("Svc", 1024, return_seven, nullptr));
                    tavo_delay_tick(10);
                }),
                ExitedWithCode(2), "\\[CRASH\\]\\[Svc\\] Service threads MUST NOT return");
}

TEST(TavoThreadDeath, DelayWithInterruptsMaskedCrashes) {
    EXPECT_EXIT(core_run_and_exit([] {
                    // With interrupts masked, the delay fails a check instead of blocking.
                    tavo_cpu_disable_irq();
                    tavo_delay_tick(1);
                }),
                ExitedWithCode(2), "tavo_check failed");
}

TEST(TavoThread, HeapTracingReportsTheBalance) {
    size_t leaked = 0;
    // Leaky is allocated while the mode is All; the mode is set back to None before the start, and
    // Leaky's balance is still reported.
    test_set_heap_track_mode(TavoHalMemoryHeapTrackModeAll);
    CoreRun run = core_run([&] {
        TavoThread* t = tavo_thread_alloc_ex("Leaky", 2048, test_leaky_thread, nullptr);
        test_set_heap_track_mode(TavoHalMemoryHeapTrackModeNone);
        tavo_thread_start(t);
        tavo_thread_join(t);
        // After join, the thread reports 112 bytes still allocated.
        leaked = tavo_thread_get_heap_size(t);
        // The memmgr query still gives all ones for this thread after it stopped, while
        // tavo_thread_get_heap_size keeps the 112.
        EXPECT_EQ(memmgr_heap_get_thread_memory(t), 0xFFFFFFFFu);
    });
    EXPECT_EQ(leaked, 112u);
    // The balance is also logged as an error line tagged TavoThread.
    EXPECT_NE(run.log.find("\x1b[0;31m[E][TavoThread] \x1b[0mLeaky allocation balance: 112\r\n"), std::string::npos)
        << run.log;
}

} // namespace
