// Scheduling, delays, time slicing, suspension, deletion, notifications, thread-local pointers.
#include "rtos_test_util.h"
#include "rtos_test_app.h"

#include <gtest/gtest.h>

namespace {

// Three tasks are created before the scheduler starts; they run strictly by priority, 3, 2, 1, and
// the lowest one's vTaskEndScheduler ends the run, which rtos_test_run reports as Returned.
TEST(RtosTask, HighestPriorityRunsFirstAndEndSchedulerReturns) {
    TestTasks tasks;
    std::vector<std::string> order;
    RtosTestResult r = rtos_test_run([&] {
        tasks.add("low", 1, [&] {
            order.push_back("low");
            vTaskEndScheduler();
        });
        tasks.add("high", 3, [&] { order.push_back("high"); });
        tasks.add("mid", 2, [&] { order.push_back("mid"); });
    });
    EXPECT_EQ(r.reason, RtosTestStop::Returned);
    EXPECT_EQ(order, (std::vector<std::string>{"high", "mid", "low"}));
}

// Before the scheduler starts the current task is the most urgent one created so far (the later of
// equals); when it is deleted or suspended the most urgent ready task takes its place.
TEST(RtosTask, CurrentTaskBeforeTheSchedulerIsTheMostUrgentCreated) {
    TestTasks tasks;
    std::vector<std::string> current;
    // Records the current task's name, or "none" while no task exists yet.
    auto note = [&] {
        TaskHandle_t t = xTaskGetCurrentTaskHandle();
        current.push_back(t ? pcTaskGetName(t) : "none");
    };
    rtos_test_run([&] {
        // Trace: none before any task; a (3); b (5) replaces it; low (1) does not; c (5) ties with
        // b and, being created later, replaces it. Deleting c restores b, suspending b leaves a,
        // and deleting a leaves low.
        note();
        TaskHandle_t a = tasks.add("a", 3, [] {});
        note();
        TaskHandle_t b = tasks.add("b", 5, [] {});
        tasks.add("low", 1, [] { vTaskEndScheduler(); });
        note();
        TaskHandle_t c = tasks.add("c", 5, [] {});
        note();
        vTaskDelete(c);
        note();
        vTaskSuspend(b);
        note();
        vTaskDelete(a);
        note();
    });
    EXPECT_EQ(current, (std::vector<std::string>{"none", "a", "b", "c", "b", "a", "low"}));
}

// A 10-tick delay from tick 0 wakes exactly at tick 10, which in virtual time is 10 * kNsPerTick.
TEST(RtosTask, DelayIsTickExactInVirtualTime) {
    TestTasks tasks;
    uint64_t woke_ns = 0;
    TickType_t woke_tick = 0;
    rtos_test_run([&] {
        tasks.add("sleeper", 5, [&] {
            vTaskDelay(10);
            woke_ns = rtos_test_now_ns();
            woke_tick = xTaskGetTickCount();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(woke_tick, 10u);
    EXPECT_EQ(woke_ns, 10 * kNsPerTick);
}

} // namespace

namespace {

// Two busy tasks of one priority share the core tick by tick.
TEST(RtosTask, EqualPrioritiesShareTheCoreEveryTick) {
    TestTasks tasks;
    std::vector<std::string> runs;
    // a and b share priority 2 and never block, so each tick hands the core to the other. Slices
    // over ticks 0 to 5 give alternating entries until the tick count reaches 6.
    rtos_test_run([&] {
        for(const char* name : {"a", "b"}) {
            tasks.add(name, 2, [&, name] {
                while(xTaskGetTickCount() < 6) {
                    // Appends only when the runner changes, so the log gets one entry per slice
                    // rather than one per loop step.
                    if(runs.empty() || runs.back() != name) runs.push_back(name);
                    rtos_test_busy_ns(100'000);
                }
                vTaskEndScheduler();
            });
        }
    });
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "b", "a", "b", "a", "b"}));
}

// For each slot, notifier (4) runs first and sets 0x5 before waiter waits, so the wait returns at
// once with 0x5 and clears it. At tick 1 two gives raise the count to 2, which the take returns,
// leaving 1.
TEST(RtosTask, NotificationsOnEachSlotAreIndependent) {
    for(UBaseType_t slot = 0; slot < configTASK_NOTIFICATION_ARRAY_ENTRIES; slot++) {
        TestTasks tasks;
        TaskHandle_t waiter = nullptr;
        uint32_t value = 0, taken = 0, other_slots = 0;
        BaseType_t waited = pdFALSE, timed_out = pdTRUE;
        uint64_t timeout_at = 0;
        rtos_test_run([&] {
            waiter = tasks.add("waiter", 3, [&] {
                waited = xTaskNotifyWaitIndexed(slot, 0, 0xFFFFFFFF, &value, portMAX_DELAY);
                taken = ulTaskNotifyTakeIndexed(slot, pdFALSE, portMAX_DELAY);
                for(UBaseType_t other = 0; other < configTASK_NOTIFICATION_ARRAY_ENTRIES; other++) {
                    // Mask 0 clears nothing and returns the slot's value, so the sum stays 0 only
                    // if no other slot was touched.
                    if(other != slot) other_slots += ulTaskNotifyValueClearIndexed(nullptr, other, 0);
                }
                // The value is 1, but no notification is pending after the take, so this waits the
                // full 3 ticks from tick 1 and fails at tick 4.
                timed_out = xTaskNotifyWaitIndexed(slot, 0, 0, nullptr, 3);
                timeout_at = rtos_test_now_ns();
                vTaskEndScheduler();
            });
            tasks.add("notifier", 4, [&] {
                xTaskNotifyIndexed(waiter, slot, 0x5, eSetBits);
                vTaskDelay(1);
                xTaskNotifyGiveIndexed(waiter, slot);
                xTaskNotifyGiveIndexed(waiter, slot);
            });
        });
        EXPECT_EQ(waited, pdTRUE) << slot;
        EXPECT_EQ(value, 0x5u) << slot;
        EXPECT_EQ(taken, 2u) << slot;
        EXPECT_EQ(other_slots, 0u) << slot;
        EXPECT_EQ(timed_out, pdFALSE) << slot;
        EXPECT_EQ(timeout_at, 4 * kNsPerTick) << slot;
    }
}

// All on slot 1 of the running task: a second eSetValueWithoutOverwrite is refused while 7 is
// still pending. The wait takes 7 and clears the pending state; eSetValueWithOverwrite then stores
// 9 and eIncrement raises it to 10.
TEST(RtosTask, NotifyActionsFollowTheirRules) {
    TestTasks tasks;
    std::vector<uint32_t> values;
    std::vector<BaseType_t> results;
    rtos_test_run([&] {
        tasks.add("t", 2, [&] {
            TaskHandle_t self = xTaskGetCurrentTaskHandle();
            uint32_t v = 0;
            results.push_back(xTaskNotifyIndexed(self, 1, 7, eSetValueWithoutOverwrite));
            results.push_back(xTaskNotifyIndexed(self, 1, 9, eSetValueWithoutOverwrite)); // pending: refused
            xTaskNotifyWaitIndexed(1, 0, 0, &v, 0);
            values.push_back(v);
            results.push_back(xTaskNotifyIndexed(self, 1, 9, eSetValueWithOverwrite));
            // v receives the value from before the action, 9, while the slot now holds 10 for the
            // next wait.
            xTaskNotifyAndQueryIndexed(self, 1, 0, eIncrement, &v);
            values.push_back(v);
            xTaskNotifyWaitIndexed(1, 0, 0, &v, 0);
            values.push_back(v);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(results, (std::vector<BaseType_t>{pdPASS, pdFAIL, pdPASS}));
    EXPECT_EQ(values, (std::vector<uint32_t>{7, 9, 10}));
}

TEST(RtosTask, SchedulerSuspensionHoldsSwitchesUntilResume) {
    TestTasks tasks;
    std::vector<std::string> log;
    TaskHandle_t high = nullptr;
    BaseType_t state_while_suspended = -1;
    // high (4) suspends itself. low (2) suspends the scheduler and resumes high, but no switch
    // happens, and the tick count stays 0 through three ticks of busy time. xTaskResumeAll applies
    // the held ticks and switches to high, so low then sees tick 3.
    rtos_test_run([&] {
        high = tasks.add("high", 4, [&] {
            vTaskSuspend(nullptr);
            log.push_back("high runs");
        });
        tasks.add("low", 2, [&] {
            vTaskSuspendAll();
            state_while_suspended = xTaskGetSchedulerState();
            vTaskResume(high);
            rtos_test_busy_ns(3 * kNsPerTick); // ticks arrive but are held
            log.push_back("low still runs at tick " + std::to_string(xTaskGetTickCount()));
            xTaskResumeAll();
            log.push_back("low after resume at tick " + std::to_string(xTaskGetTickCount()));
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(state_while_suspended, taskSCHEDULER_SUSPENDED);
    EXPECT_EQ(log, (std::vector<std::string>{"low still runs at tick 0", "high runs", "low after resume at tick 3"}));
}

TEST(RtosTask, SuspendResumeDeleteAndStates) {
    TestTasks tasks;
    TaskHandle_t worker = nullptr;
    std::vector<eTaskState> states;
    int runs = 0;
    UBaseType_t count_before = 0, count_after = 0;
    // boss (4) runs first and sees itself running and worker ready. After boss's 2-tick delay,
    // worker has run once and is blocked in its 5-tick delay. Suspending it holds it past that
    // delay's end, so runs grows only after the resume.
    rtos_test_run([&] {
        worker = tasks.add("worker", 3, [&] {
            for(;;) {
                runs++;
                vTaskDelay(5);
            }
        });
        tasks.add("boss", 4, [&] {
            states.push_back(eTaskGetState(xTaskGetCurrentTaskHandle()));
            states.push_back(eTaskGetState(worker));
            vTaskDelay(2);
            states.push_back(eTaskGetState(worker)); // delayed
            vTaskSuspend(worker);
            states.push_back(eTaskGetState(worker));
            vTaskDelay(5);
            int while_suspended = runs;
            vTaskResume(worker);
            vTaskDelay(2);
            EXPECT_GT(runs, while_suspended);
            count_before = uxTaskGetNumberOfTasks();
            vTaskDelete(worker);
            count_after = uxTaskGetNumberOfTasks();
            vTaskDelay(3);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(states, (std::vector<eTaskState>{eRunning, eReady, eBlocked, eSuspended}));
    EXPECT_EQ(count_before, 4u); // idle and timer service tasks included
    EXPECT_EQ(count_after, 3u);
}

// Raising other (1) above self (2) switches to it inside vTaskPrioritySet, so other logs before
// self does.
TEST(RtosTask, PrioritySetPreemptsAtOnce) {
    TestTasks tasks;
    std::vector<std::string> log;
    TaskHandle_t other = nullptr;
    rtos_test_run([&] {
        other = tasks.add("other", 1, [&] { log.push_back("other"); });
        tasks.add("self", 2, [&] {
            vTaskPrioritySet(other, 3);
            log.push_back("self");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(log, (std::vector<std::string>{"other", "self"}));
}

// The 45-character name comes back as its first 31 characters. The thread-local pointer stored on
// the running task through nullptr reads back through the handle found by that cut name, so both
// refer to one task.
TEST(RtosTask, NamesAreCutAt31CharactersAndStacksAreMeasured) {
    TestTasks tasks;
    std::string name;
    UBaseType_t free_words = 0;
    void* tls_back = nullptr;
    int marker = 0;
    rtos_test_run([&] {
        tasks.add("a_task_name_longer_than_thirty_one_characters", 2, [&] {
            name = pcTaskGetName(nullptr);
            free_words = uxTaskGetStackHighWaterMark(nullptr);
            vTaskSetThreadLocalStoragePointer(nullptr, 1, &marker);
            tls_back = pvTaskGetThreadLocalStoragePointer(xTaskGetHandle(name.c_str()), 1);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(name, "a_task_name_longer_than_thirty_");
    EXPECT_EQ(name.size(), 31u);
    EXPECT_GT(free_words, 200u); // 256 words, filled with 0xA5 but for the start frame
    EXPECT_LT(free_words, 256u);
    EXPECT_EQ(tls_back, &marker);
}

// Twenty delays of 3 ticks give idle periods too short for the sleep hook; the following 10-tick
// delay is long enough for at least one call.
TEST(RtosTask, IdleTaskCallsTheSleepHookOnlyForLongIdlePeriods) {
    TestTasks tasks;
    uint32_t calls_short = 0, calls_long = 0;
    TickType_t expected = 0;
    rtos_test_run([&] {
        // Cleared before any task runs, so both counts cover this run only.
        rtos_test_sleep_log_clear();
        tasks.add("t", 2, [&] {
            for(int i = 0; i < 20; i++) vTaskDelay(3); // 3 idle ticks: below the threshold
            calls_short = rtos_test_sleep_log().calls;
            vTaskDelay(10);
            calls_long = rtos_test_sleep_log().calls;
            expected = rtos_test_sleep_log().last_expected_idle_ticks;
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(calls_short, 0u);
    EXPECT_GT(calls_long, 0u);
    EXPECT_EQ(expected, 4u); // the last call came with 4 ticks left
}

// Ignores the location and halts the run with 77, the exit code FailedAssertionGoesToTheHook
// expects.
void assert_hook(const char* file, int line) {
    (void)file;
    (void)line;
    rtos_test_halt(77);
}

TEST(RtosTask, FailedAssertionGoesToTheHook) {
    TestTasks tasks;
    RtosTestResult r = rtos_test_run([&] {
        // Installed before the task is created, so the assertion raised by the notify call reaches
        // this hook.
        vRtosSetAssertHook(assert_hook);
        tasks.add("t", 2, [&] { xTaskNotifyGiveIndexed(xTaskGetCurrentTaskHandle(), 3); }); // no slot 3
    });
    EXPECT_EQ(r.reason, RtosTestStop::Halted);
    EXPECT_EQ(r.exit_code, 77);
}

} // namespace
