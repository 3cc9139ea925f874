/*
 * Wraps kernel software timers in a heap record whose first member is the kernel's static timer
 * storage, so the record's address doubles as the kernel handle, and the timer ID points back to
 * the record. Every expiry goes through one dispatcher that forwards to the stored callback and
 * context.
 */
#include "tavo/core/timer.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"

#include <FreeRTOS.h>
#include <timers.h>

#include <stdlib.h>

struct TavoTimer {
    StaticTimer_t container;
    TavoTimerCallback cb_func;
    void* cb_context;
};

namespace {

TimerHandle_t handle_of(TavoTimer* timer) {
    return reinterpret_cast<TimerHandle_t>(timer);
}

// Runs in the timer service task; the ID set at creation is the record itself.
void timer_dispatch(TimerHandle_t handle) {
    TavoTimer* timer = static_cast<TavoTimer*>(pvTimerGetTimerID(handle));
    tavo_check(timer);
    timer->cb_func(timer->cb_context);
}

} // namespace

TavoTimer* tavo_timer_alloc(TavoTimerCallback callback, TavoTimerType type, void* context) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(callback);
    TavoTimer* timer = static_cast<TavoTimer*>(malloc(sizeof(TavoTimer)));
    timer->cb_func = callback;
    timer->cb_context = context;
    // The timer is created dormant; this period is a placeholder that each start replaces, and
    // start rejects that same value.
    TimerHandle_t handle = xTimerCreateStatic(nullptr, 0xFFFFFFFFU, type == TavoTimerTypePeriodic ? pdTRUE : pdFALSE,
                                              timer, timer_dispatch, &timer->container);
    tavo_check(handle == handle_of(timer));
    return timer;
}

TavoStatus tavo_timer_start(TavoTimer* timer, uint32_t ticks) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(timer);
    tavo_check(ticks != 0xFFFFFFFFU);
    return xTimerChangePeriod(handle_of(timer), ticks, portMAX_DELAY) == pdPASS ? TavoStatusOk : TavoStatusErrorResource;
}

TavoStatus tavo_timer_stop(TavoTimer* timer) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(timer);
    tavo_check(xTimerStop(handle_of(timer), portMAX_DELAY) == pdPASS);
    return TavoStatusOk;
}
