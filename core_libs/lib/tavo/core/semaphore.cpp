/*
 * Wraps a kernel static semaphore in a heap block that also holds its maximum count and an event
 * loop link. The kernel block is the first member, so the TavoSemaphore pointer is the kernel
 * handle. A maximum of 1 gives a binary semaphore and any larger maximum gives a counting one.
 * Acquire and release use the interrupt-safe calls inside an interrupt, and each success notifies
 * linked loops: acquire with Out, release with In. Free space is derived as max_count minus the
 * current count.
 */
#include "tavo/core/semaphore.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/sync_i.h"

#include <FreeRTOS.h>
#include <semphr.h>

#include <stdlib.h>

struct TavoSemaphore {
    StaticSemaphore_t container;
    TavoEventLoopLink event_loop_link;
    uint32_t max_count;
};

namespace {

SemaphoreHandle_t handle_of(TavoSemaphore* semaphore) {
    return reinterpret_cast<SemaphoreHandle_t>(semaphore);
}

TavoEventLoopLink* semaphore_get_link(TavoEventLoopObject* object) {
    tavo_assert(object);
    return &static_cast<TavoSemaphore*>(object)->event_loop_link;
}

// In is ready while the count is above zero, and Out is ready while the count is below max_count.
bool semaphore_get_level(TavoEventLoopObject* object, TavoEventLoopEvent event) {
    TavoSemaphore* semaphore = static_cast<TavoSemaphore*>(object);
    if(event == TavoEventLoopEventIn) return tavo_semaphore_get_count(semaphore) != 0;
    if(event == TavoEventLoopEventOut) return tavo_semaphore_get_space(semaphore) != 0;
    tavo_crash(nullptr);
}

} // namespace

const TavoEventLoopContract tavo_semaphore_event_loop_contract = {semaphore_get_link, semaphore_get_level};

TavoSemaphore* tavo_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    tavo_check(!tavo_kernel_is_isr());
    tavo_check(max_count != 0);
    tavo_check(initial_count <= max_count);
    TavoSemaphore* semaphore = static_cast<TavoSemaphore*>(malloc(sizeof(TavoSemaphore)));
    semaphore->max_count = max_count;
    SemaphoreHandle_t handle;
    // A binary semaphore is created empty, so an initial count of 1 needs one give. For example,
    // alloc(1, 1) creates it at 0 and then gives it up to 1.
    if(max_count == 1) {
        handle = xSemaphoreCreateBinaryStatic(&semaphore->container);
        if(initial_count == 1) tavo_check(xSemaphoreGive(handle) == pdTRUE);
    } else {
        handle = xSemaphoreCreateCountingStatic(max_count, initial_count, &semaphore->container);
    }
    tavo_check(handle == handle_of(semaphore));
    return semaphore;
}

TavoStatus tavo_semaphore_acquire(TavoSemaphore* semaphore, uint32_t timeout) {
    tavo_check(semaphore);
    if(tavo_kernel_is_isr()) {
        // An interrupt cannot wait, so only timeout 0 is accepted there.
        if(timeout != 0) return TavoStatusErrorParameter;
        BaseType_t woken = pdFALSE;
        if(xSemaphoreTakeFromISR(handle_of(semaphore), &woken) != pdTRUE) return TavoStatusErrorResource;
        portYIELD_FROM_ISR(woken);
    } else if(xSemaphoreTake(handle_of(semaphore), timeout) != pdTRUE) {
        return tavo_sync_wait_status(false, timeout);
    }
    tavo_event_loop_link_notify(&semaphore->event_loop_link, TavoEventLoopEventOut);
    return TavoStatusOk;
}

TavoStatus tavo_semaphore_release(TavoSemaphore* semaphore) {
    tavo_check(semaphore);
    if(tavo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        if(xSemaphoreGiveFromISR(handle_of(semaphore), &woken) != pdTRUE) return TavoStatusErrorResource;
        portYIELD_FROM_ISR(woken);
    } else if(xSemaphoreGive(handle_of(semaphore)) != pdTRUE) {
        // The give fails when the kernel refuses it, for example when the count is already at its
        // maximum.
        return TavoStatusErrorResource;
    }
    tavo_event_loop_link_notify(&semaphore->event_loop_link, TavoEventLoopEventIn);
    return TavoStatusOk;
}

uint32_t tavo_semaphore_get_count(TavoSemaphore* semaphore) {
    tavo_check(semaphore);
    if(tavo_kernel_is_isr()) return (uint32_t)uxSemaphoreGetCountFromISR(handle_of(semaphore));
    return (uint32_t)uxSemaphoreGetCount(handle_of(semaphore));
}

uint32_t tavo_semaphore_get_space(TavoSemaphore* semaphore) {
    tavo_assert(semaphore);
    if(tavo_kernel_is_irq_or_masked()) {
        TAVO_CRITICAL_ENTER();
        uint32_t space = semaphore->max_count - (uint32_t)uxSemaphoreGetCountFromISR(handle_of(semaphore));
        TAVO_CRITICAL_EXIT();
        return space;
    }
    // For max_count 5 and a count of 2 this returns 3.
    return semaphore->max_count - (uint32_t)uxSemaphoreGetCount(handle_of(semaphore));
}
