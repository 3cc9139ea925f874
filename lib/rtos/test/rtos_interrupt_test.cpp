// Interrupts on the virtual NVIC: handlers on the running task's thread, kernel calls from them,
// BASEPRI masking in critical sections, nesting by priority.
#include "queue.h"
#include "rtos_test_util.h"
#include "semphr.h"

#include <gtest/gtest.h>

namespace {

constexpr int kIrqA = 40;
constexpr int kIrqB = 41;

std::vector<std::string>* g_log;
SemaphoreHandle_t g_sem;

void log_irq(const char* what) { g_log->push_back(std::string(what) + " ipsr=" + std::to_string(rtos_test_ipsr())); }

void give_from_isr() {
    log_irq("isr");
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(g_sem, &woken);
    portYIELD_FROM_ISR(woken);
    log_irq("isr end");
}

void setup_irq(int irq, uint8_t priority, RtosTestIrqHandler handler) { rtos_test_irq_install(irq, priority, handler); }

// The woken task runs when the handler returns, before the interrupted task goes on.
TEST(RtosInterrupt, GiveFromIsrSwitchesToTheWokenTaskOnHandlerReturn) {
    TestTasks tasks;
    std::vector<std::string> log;
    StaticSemaphore_t sbuf;
    g_log = &log;
    rtos_test_run([&] {
        g_sem = xSemaphoreCreateBinaryStatic(&sbuf);
        setup_irq(kIrqA, 10, give_from_isr);
        tasks.add("waiter", 4, [&] {
            xSemaphoreTake(g_sem, portMAX_DELAY);
            log.push_back("waiter " + current_task_name());
            vTaskEndScheduler();
        });
        tasks.add("raiser", 2, [&] {
            log.push_back("raise");
            rtos_test_irq_pend(kIrqA);
            log.push_back("raiser again");
        });
    });
    EXPECT_EQ(log, (std::vector<std::string>{"raise", "isr ipsr=56", "isr end ipsr=56", "waiter waiter"}));
}

// A device event (a model's completion) raises the line while the idle task sleeps.
TEST(RtosInterrupt, DeviceEventWakesATaskAtItsVirtualTime) {
    TestTasks tasks;
    std::vector<std::string> log;
    StaticSemaphore_t sbuf;
    g_log = &log;
    uint64_t woke_ns = 0;
    rtos_test_run([&] {
        g_sem = xSemaphoreCreateBinaryStatic(&sbuf);
        setup_irq(kIrqA, 10, give_from_isr);
        rtos_test_irq_pend_at(2'500'000, kIrqA);
        tasks.add("waiter", 4, [&] {
            xSemaphoreTake(g_sem, portMAX_DELAY);
            woke_ns = rtos_test_now_ns();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(woke_ns, 2'500'000u);
}

void nest_low() {
    log_irq("low begin");
    rtos_test_irq_pend(kIrqB); // more urgent: preempts at once
    log_irq("low end");
}
void nest_high() { log_irq("high"); }

TEST(RtosInterrupt, MoreUrgentInterruptNestsLessUrgentWaits) {
    TestTasks tasks;
    std::vector<std::string> log;
    g_log = &log;
    rtos_test_run([&] {
        tasks.add("t", 2, [&] {
            setup_irq(kIrqA, 12, nest_low);
            setup_irq(kIrqB, 6, nest_high);
            rtos_test_irq_pend(kIrqA);
            // Reverse: the less urgent one raised from the urgent handler runs after it.
            rtos_test_irq_set_priority(kIrqA, 6);
            rtos_test_irq_set_priority(kIrqB, 12);
            rtos_test_irq_pend(kIrqA);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(log, (std::vector<std::string>{"low begin ipsr=56", "high ipsr=57", "low end ipsr=56",
                                             "low begin ipsr=56", "low end ipsr=56", "high ipsr=57"}));
}

void mark() { log_irq("irq"); }

TEST(RtosInterrupt, CriticalSectionMasksPriorityFiveAndBelowOnly) {
    TestTasks tasks;
    std::vector<std::string> log;
    g_log = &log;
    rtos_test_run([&] {
        tasks.add("t", 2, [&] {
            setup_irq(kIrqA, 5, mark);  // masked by BASEPRI 0x50
            setup_irq(kIrqB, 4, mark);  // above the kernel: never masked
            taskENTER_CRITICAL();
            rtos_test_irq_pend(kIrqA);
            log.push_back("in critical after A");
            rtos_test_irq_pend(kIrqB);
            log.push_back("in critical after B");
            taskEXIT_CRITICAL();
            log.push_back("after exit");
            // PRIMASK masks everything.
            rtos_test_set_primask(1);
            rtos_test_irq_pend(kIrqB);
            log.push_back("primask set");
            rtos_test_set_primask(0);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(log, (std::vector<std::string>{"in critical after A", "irq ipsr=57", "in critical after B",
                                             "irq ipsr=56", "after exit", "primask set", "irq ipsr=57"}));
}

// While a critical section holds off PendSV and SysTick, the running task keeps the core.
TEST(RtosInterrupt, NoSwitchInsideACriticalSection) {
    TestTasks tasks;
    std::vector<std::string> log;
    rtos_test_run([&] {
        tasks.add("low", 2, [&] {
            taskENTER_CRITICAL();
            rtos_test_busy_ns(3 * kNsPerTick); // high's delay ends meanwhile
            log.push_back("low leaves critical");
            taskEXIT_CRITICAL();
            log.push_back("low after");
            vTaskEndScheduler();
        });
        tasks.add("high", 3, [&] {
            vTaskDelay(1);
            log.push_back("high at tick " + std::to_string(xTaskGetTickCount()));
        });
    });
    // The ticks were masked: the kernel sees one tick late (at the exit), high runs right after.
    EXPECT_EQ(log, (std::vector<std::string>{"low leaves critical", "high at tick 1", "low after"}));
}

void give_only() {
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(g_sem, &woken);
    portYIELD_FROM_ISR(woken);
}

// A FromISR call is allowed at the syscall priority (5) and below; above it the kernel never masks
// the handler, so the call is caught as a failed kernel assertion (halt code 2) instead of
// corrupting the kernel's lists some day.
TEST(RtosInterrupt, FromIsrCallAboveTheSyscallPriorityIsCaught) {
    struct Case {
        uint8_t priority;
        RtosTestStop reason;
        int exit_code;
        bool taken;
    };
    for(const Case& c : {Case{5, RtosTestStop::Returned, 0, true}, Case{15, RtosTestStop::Returned, 0, true},
                         Case{4, RtosTestStop::Halted, 2, false}, Case{0, RtosTestStop::Halted, 2, false}}) {
        TestTasks tasks;
        StaticSemaphore_t sbuf;
        bool taken = false;
        RtosTestResult r = rtos_test_run([&] {
            g_sem = xSemaphoreCreateBinaryStatic(&sbuf);
            setup_irq(kIrqA, c.priority, give_only);
            tasks.add("t", 2, [&] {
                rtos_test_irq_pend(kIrqA);
                taken = xSemaphoreTake(g_sem, 0) == pdTRUE;
                vTaskEndScheduler();
            });
        });
        EXPECT_EQ(r.reason, c.reason) << "priority " << int(c.priority);
        EXPECT_EQ(r.exit_code, c.exit_code) << "priority " << int(c.priority);
        EXPECT_EQ(taken, c.taken) << "priority " << int(c.priority);
    }
}

} // namespace
