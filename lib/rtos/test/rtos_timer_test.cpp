// Software timers: callbacks in "TimersSrv" at the right ticks.
#include "rtos_test_util.h"
#include "timers.h"

#include <gtest/gtest.h>

namespace {

// One record per timer, passed as the timer ID so that one shared callback can find where to
// write.
struct Fired {
    std::vector<TickType_t> ticks;
    std::string task;
};

// Shared timer callback: takes its Fired from the timer ID, then appends the tick it ran at and
// overwrites the name of the running task, which the tests expect to be the timer service task.
void record(TimerHandle_t timer) {
    Fired* f = static_cast<Fired*>(pvTimerGetTimerID(timer));
    f->ticks.push_back(xTaskGetTickCount());
    f->task = current_task_name();
}

TEST(RtosTimer, OneShotAndPeriodicFireInTheTimerServiceTask) {
    TestTasks tasks;
    StaticTimer_t one_buf, periodic_buf;
    Fired one, periodic;
    BaseType_t one_active_after = pdTRUE;
    rtos_test_run([&] {
        TimerHandle_t one_shot = xTimerCreateStatic("once", 5, pdFALSE, &one, record, &one_buf);
        TimerHandle_t every = xTimerCreateStatic("every", 3, pdTRUE, &periodic, record, &periodic_buf);
        xTimerStart(one_shot, 0); // before the scheduler: counts from tick 0
        tasks.add("t", 4, [&, one_shot, every] {
            xTimerStart(every, portMAX_DELAY);
            vTaskDelay(10);
            // At tick 10 the one-shot has already fired at 5, so it must no longer be active.
            one_active_after = xTimerIsTimerActive(one_shot);
            xTimerStop(every, portMAX_DELAY);
            vTaskDelay(10);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(one.ticks, (std::vector<TickType_t>{5}));
    EXPECT_EQ(one.task, "TimersSrv");
    // The task starts the periodic timer at tick 0 with period 3, so it fires at 3, 6 and 9;
    // stopping it at tick 10 comes before 12, and the second delay shows that no more firings
    // follow.
    EXPECT_EQ(periodic.ticks, (std::vector<TickType_t>{3, 6, 9}));
    EXPECT_EQ(periodic.task, "TimersSrv");
    EXPECT_EQ(one_active_after, pdFALSE);
}

TEST(RtosTimer, ResetRestartsThePeriodAndChangePeriodStartsAStoppedTimer) {
    TestTasks tasks;
    StaticTimer_t a_buf, b_buf;
    Fired a, b;
    rtos_test_run([&] {
        TimerHandle_t ta = xTimerCreateStatic("a", 4, pdFALSE, &a, record, &a_buf);
        TimerHandle_t tb = xTimerCreateStatic("b", 100, pdTRUE, &b, record, &b_buf);
        tasks.add("t", 4, [&, ta, tb] {
            xTimerStart(ta, portMAX_DELAY); // due at 4
            vTaskDelay(3);
            xTimerReset(ta, portMAX_DELAY); // due at 3 + 4
            xTimerChangePeriod(tb, 2, portMAX_DELAY); // was never started: runs every 2 from tick 3
            vTaskDelay(7);
            xTimerChangePeriod(tb, 5, portMAX_DELAY); // running: restarts from tick 10
            vTaskDelay(11);
            vTaskEndScheduler();
        });
    });
    // Reset at tick 3 moves the expiry from 4 to 3 + 4 = 7, so the one-shot fires only once, at 7.
    EXPECT_EQ(a.ticks, (std::vector<TickType_t>{7}));
    // Period 2 from tick 3 gives 5, 7 and 9; the change to 5 at tick 10 gives 15 and 20; the task
    // ends the run at 21, before 25.
    EXPECT_EQ(b.ticks, (std::vector<TickType_t>{5, 7, 9, 15, 20}));
}

// A callback that wakes a busier task lets the next timer fall due before the service task is back:
// it must fire as soon as the service task runs again, not after a wait computed from the past.
TEST(RtosTimer, TimerThatFellDueDuringACallbackFiresWhenTheServiceTaskResumes) {
    TestTasks tasks;
    StaticTimer_t a_buf, b_buf;
    Fired b;
    struct A {
        Fired fired;
        TaskHandle_t worker;
    } a{};
    rtos_test_run([&] {
        // Each firing of the periodic timer wakes the worker at priority 16, which then holds the
        // core for 5 ticks.
        TimerHandle_t ta = xTimerCreateStatic("a", 500, pdTRUE, &a, [](TimerHandle_t timer) {
            A* self = static_cast<A*>(pvTimerGetTimerID(timer));
            self->fired.ticks.push_back(xTaskGetTickCount());
            xTaskNotifyGive(self->worker);
        }, &a_buf);
        TimerHandle_t tb = xTimerCreateStatic("b", 502, pdFALSE, &b, record, &b_buf);
        xTimerStart(ta, 0);
        xTimerStart(tb, 0);
        a.worker = tasks.add("worker", 16, [] {
            for(;;) {
                ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
                rtos_test_busy_ns(5 * kNsPerTick); // busy past b's expiry
            }
        });
        tasks.add("t", 1, [] {
            vTaskDelay(1200);
            vTaskEndScheduler();
        });
    });
    // The worker is busy from 500 to 505, so b, due at 502, fires at 505, once the service task
    // runs again. The second firing of a still comes at 1000, because its period counts from the
    // due time, not from when the callback ran.
    EXPECT_EQ(a.fired.ticks, (std::vector<TickType_t>{500, 1000}));
    EXPECT_EQ(b.ticks, (std::vector<TickType_t>{505}));
}

// Logs the running task's name and the integer argument, so the test checks both where and in what
// order the pended calls ran.
void pended(void* p1, uint32_t p2) {
    auto* log = static_cast<std::vector<std::string>*>(p1);
    log->push_back(current_task_name() + " " + std::to_string(p2));
}

TEST(RtosTimer, PendedFunctionCallsRunInOrderInTheTimerServiceTask) {
    TestTasks tasks;
    std::vector<std::string> log;
    rtos_test_run([&] {
        tasks.add("t", 1, [&] {
            xTimerPendFunctionCall(pended, &log, 1, 0);
            xTimerPendFunctionCall(pended, &log, 2, 0);
            // The two calls are only queued; the delay lets the service task run them before the
            // run ends.
            vTaskDelay(1);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(log, (std::vector<std::string>{"TimersSrv 1", "TimersSrv 2"}));
}

} // namespace
