/*
 * Gives the kernel's static-allocation hooks file-level memory for the idle and timer service
 * tasks, and replaces the tickless idle sleep with a hook that only counts its calls and keeps the
 * last expected idle time. Tests read that record by value, or zero it, through the two accessors.
 */
#include "rtos_test_app.h"

#include "task.h"

namespace {
StaticTask_t idle_tcb;
StackType_t idle_stack[configMINIMAL_STACK_SIZE];
StaticTask_t timer_tcb;
StackType_t timer_stack[configTIMER_TASK_STACK_DEPTH];
RtosTestSleepLog sleep_log;
} // namespace

extern "C" void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* words) {
    *tcb = &idle_tcb;
    *stack = idle_stack;
    *words = configMINIMAL_STACK_SIZE;
}

extern "C" void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* words) {
    *tcb = &timer_tcb;
    *stack = timer_stack;
    *words = configTIMER_TASK_STACK_DEPTH;
}

extern "C" void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime) {
    sleep_log.calls++;
    sleep_log.last_expected_idle_ticks = xExpectedIdleTime;
}

RtosTestSleepLog rtos_test_sleep_log() { return sleep_log; }
void rtos_test_sleep_log_clear() { sleep_log = RtosTestSleepLog{}; }
