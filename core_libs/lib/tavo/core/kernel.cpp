/*
 * Wraps the kernel's context queries, tick reads, delays and critical sections. Each call picks
 * the interrupt-safe kernel call, the task-level kernel call, or raw interrupt masking, depending
 * on whether a handler is running, interrupts are masked and the scheduler has started.
 * `__tavo_critical_enter` records its choice in the returned info, and `__tavo_critical_exit`
 * replays the same branch, so the pair stays matched even if the state changes in between.
 */
#include "tavo/core/kernel.h"
#include "tavo/core/board.h"
#include "tavo/core/check.h"
#include "tavo/core/cpu.h"

#include <FreeRTOS.h>
#include <task.h>

bool tavo_kernel_is_isr(void) {
    return tavo_cpu_ipsr() != 0;
}

bool tavo_kernel_is_started(void) {
    return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED;
}

bool tavo_kernel_is_irq_or_masked(void) {
    if(tavo_kernel_is_isr()) return true;
    if(!tavo_kernel_is_started()) return false;
    // Before the scheduler starts, masked interrupts are not treated as interrupt context.
    return tavo_cpu_primask() != 0;
}

bool tavo_kernel_is_running(void) {
    return xTaskGetSchedulerState() == taskSCHEDULER_RUNNING;
}

uint32_t tavo_get_tick(void) {
    if(tavo_kernel_is_irq_or_masked()) return (uint32_t)xTaskGetTickCountFromISR();
    return (uint32_t)xTaskGetTickCount();
}

uint32_t tavo_ms_to_ticks(uint32_t ms) {
    // One tick per millisecond, so the value passes through unchanged.
    return ms; // 1000 Hz tick
}

void tavo_delay_tick(uint32_t ticks) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    // The idle task must never block.
    tavo_check(xTaskGetCurrentTaskHandle() != xTaskGetIdleTaskHandle());
    if(ticks == 0) taskYIELD();
    else vTaskDelay(ticks);
}

void tavo_delay_ms(uint32_t ms) {
    if(!tavo_kernel_is_irq_or_masked() && tavo_kernel_is_running()) {
        // One more tick than asked: the current tick is already partly gone.
        uint32_t ticks = (ms > 0 && ms < 0xFFFFFFFEU) ? ms + 1 : ms;
        tavo_delay_tick(ticks);
    } else if(ms > 0) {
        // When the kernel cannot block, the board's microsecond wait busy-waits instead.
        tavo_delay_us(ms * 1000U);
    }
}

void tavo_delay_us(uint32_t us) {
    tavo_board()->delay_us(us);
}

__TavoCriticalInfo __tavo_critical_enter(void) {
    __TavoCriticalInfo info = {0, false, false};
    info.from_isr = tavo_kernel_is_irq_or_masked();
    info.kernel_running = tavo_kernel_is_running();
    if(info.from_isr) {
        // The returned mask is kept in `info.isrm` and handed back on exit.
        info.isrm = taskENTER_CRITICAL_FROM_ISR();
    } else if(info.kernel_running) {
        taskENTER_CRITICAL();
    } else {
        tavo_cpu_disable_irq();
    }
    return info;
}

void __tavo_critical_exit(__TavoCriticalInfo info) {
    if(info.from_isr) {
        taskEXIT_CRITICAL_FROM_ISR(info.isrm);
    } else if(info.kernel_running) {
        taskEXIT_CRITICAL();
    } else {
        tavo_cpu_enable_irq();
    }
}
