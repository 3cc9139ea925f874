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

void log_irq(const char* what) { g_log->push_back(std::string(what) + " ipsr=" + std::to_string(sim::current_ipsr())); }

void give_from_isr() {
    log_irq("isr");
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(g_sem, &woken);
    portYIELD_FROM_ISR(woken);
    log_irq("isr end");
}

void setup_irq(int irq, uint8_t priority, sim::IrqHandler handler) {
    sim::nvic_set_handler(irq, handler);
    sim::nvic_set_priority(irq, priority);
    sim::nvic_enable(irq);
}

// The woken task runs when the handler returns, before the interrupted task goes on.
TEST(RtosInterrupt, GiveFromIsrSwitchesToTheWokenTaskOnHandlerReturn) {
    TestTasks tasks;
    std::vector<std::string> log;
    StaticSemaphore_t sbuf;
    g_log = &log;
    rtos_sim_run([&] {
        g_sem = xSemaphoreCreateBinaryStatic(&sbuf);
        setup_irq(kIrqA, 10, give_from_isr);
        tasks.add("waiter", 4, [&] {
            xSemaphoreTake(g_sem, portMAX_DELAY);
            log.push_back("waiter " + current_task_name());
            vTaskEndScheduler();
        });
        tasks.add("raiser", 2, [&] {
            log.push_back("raise");
            sim::nvic_set_pending(kIrqA);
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
    rtos_sim_run([&] {
        g_sem = xSemaphoreCreateBinaryStatic(&sbuf);
        setup_irq(kIrqA, 10, give_from_isr);
        sim::schedule_at(2'500'000, [] { sim::nvic_set_pending(kIrqA); });
        tasks.add("waiter", 4, [&] {
            xSemaphoreTake(g_sem, portMAX_DELAY);
            woke_ns = sim::now_ns();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(woke_ns, 2'500'000u);
}

void nest_low() {
    log_irq("low begin");
    sim::nvic_set_pending(kIrqB); // more urgent: preempts at once
    log_irq("low end");
}
void nest_high() { log_irq("high"); }

TEST(RtosInterrupt, MoreUrgentInterruptNestsLessUrgentWaits) {
    TestTasks tasks;
    std::vector<std::string> log;
    g_log = &log;
    rtos_sim_run([&] {
        tasks.add("t", 2, [&] {
            setup_irq(kIrqA, 12, nest_low);
            setup_irq(kIrqB, 6, nest_high);
            sim::nvic_set_pending(kIrqA);
            // Reverse: the less urgent one raised from the urgent handler runs after it.
            sim::nvic_set_priority(kIrqA, 6);
            sim::nvic_set_priority(kIrqB, 12);
            sim::nvic_set_pending(kIrqA);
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
    rtos_sim_run([&] {
        tasks.add("t", 2, [&] {
            setup_irq(kIrqA, 5, mark);  // masked by BASEPRI 0x50
            setup_irq(kIrqB, 4, mark);  // above the kernel: never masked
            taskENTER_CRITICAL();
            sim::nvic_set_pending(kIrqA);
            log.push_back("in critical after A");
            sim::nvic_set_pending(kIrqB);
            log.push_back("in critical after B");
            taskEXIT_CRITICAL();
            log.push_back("after exit");
            // PRIMASK masks everything.
            sim::set_primask(1);
            sim::nvic_set_pending(kIrqB);
            log.push_back("primask set");
            sim::set_primask(0);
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
    rtos_sim_run([&] {
        tasks.add("low", 2, [&] {
            taskENTER_CRITICAL();
            sim::consume_ns(3 * kNsPerTick); // high's delay ends meanwhile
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

} // namespace
