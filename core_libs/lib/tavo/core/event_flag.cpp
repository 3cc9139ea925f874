/*
 * Wraps a statically created FreeRTOS event group in a heap record that also carries an event-loop
 * link, so an event loop can watch it. Setting bits wakes the link's In side, while clearing bits
 * or a met wait wakes its Out side. Allocation, freeing and waiting must run on a thread; set,
 * clear and get also work from interrupts.
 */
#include "tavo/core/event_flag.h"
#include "tavo/core/check.h"
#include "tavo/core/event_loop_link.h"
#include "tavo/core/kernel.h"

#include <FreeRTOS.h>
#include <event_groups.h>

#include <stdlib.h>

// Bits at and above this belong to the kernel's event group.
#define TAVO_EVENT_FLAG_LIMIT 0x1000000U

struct TavoEventFlag {
    StaticEventGroup_t container;
    TavoEventLoopLink event_loop_link;
};

namespace {

EventGroupHandle_t handle_of(TavoEventFlag* flag) {
    return reinterpret_cast<EventGroupHandle_t>(flag);
}

} // namespace

TavoEventFlag* tavo_event_flag_alloc(void) {
    tavo_check(!tavo_kernel_is_isr());
    TavoEventFlag* flag = static_cast<TavoEventFlag*>(malloc(sizeof(TavoEventFlag)));
    // Fails unless the handle the kernel returns is the record's own address, because handle_of
    // casts the record straight to a handle.
    tavo_check(xEventGroupCreateStatic(&flag->container) == handle_of(flag));
    return flag;
}

void tavo_event_flag_free(TavoEventFlag* flag) {
    tavo_check(!tavo_kernel_is_isr());
    tavo_check(flag);
    // Both link slots must be empty: a loop still subscribed would keep an item that points into
    // the freed record.
    tavo_check(!flag->event_loop_link.item_in && !flag->event_loop_link.item_out);
    vEventGroupDelete(handle_of(flag));
    free(flag);
}

uint32_t tavo_event_flag_set(TavoEventFlag* flag, uint32_t flags) {
    tavo_check(flag);
    tavo_check(flags < TAVO_EVENT_FLAG_LIMIT);
    uint32_t result;
    TAVO_CRITICAL_ENTER();
    if(tavo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        // From an interrupt the kernel defers the set, so the result is the requested bits rather
        // than the group's new value; a failed post yields TavoFlagErrorResource.
        if(xEventGroupSetBitsFromISR(handle_of(flag), flags, &woken) == pdPASS) {
            result = flags;
            portYIELD_FROM_ISR(woken);
        } else {
            result = TavoFlagErrorResource;
        }
    } else {
        result = (uint32_t)xEventGroupSetBits(handle_of(flag), flags);
    }
    if(result & flags) tavo_event_loop_link_notify(&flag->event_loop_link, TavoEventLoopEventIn);
    TAVO_CRITICAL_EXIT();
    return result;
}

uint32_t tavo_event_flag_clear(TavoEventFlag* flag, uint32_t flags) {
    tavo_check(flag);
    tavo_check(flags < TAVO_EVENT_FLAG_LIMIT);
    uint32_t result;
    TAVO_CRITICAL_ENTER();
    if(tavo_kernel_is_isr()) {
        // Read before the deferred clear, so the interrupt path also returns the bits as they were
        // before it.
        result = (uint32_t)xEventGroupGetBitsFromISR(handle_of(flag));
        if(xEventGroupClearBitsFromISR(handle_of(flag), flags) == pdPASS) portYIELD_FROM_ISR(pdTRUE);
        else result = TavoFlagErrorResource;
    } else {
        result = (uint32_t)xEventGroupClearBits(handle_of(flag), flags);
    }
    if(result & flags) tavo_event_loop_link_notify(&flag->event_loop_link, TavoEventLoopEventOut);
    TAVO_CRITICAL_EXIT();
    return result;
}

uint32_t tavo_event_flag_get(TavoEventFlag* flag) {
    tavo_check(flag);
    if(tavo_kernel_is_isr()) return (uint32_t)xEventGroupGetBitsFromISR(handle_of(flag));
    return (uint32_t)xEventGroupGetBits(handle_of(flag));
}

uint32_t tavo_event_flag_wait(TavoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout) {
    tavo_check(!tavo_kernel_is_isr());
    tavo_check(flag);
    tavo_check(flags < TAVO_EVENT_FLAG_LIMIT);
    bool all = options & TavoFlagWaitAll;
    bool clear = !(options & TavoFlagNoClear);
    uint32_t bits = (uint32_t)xEventGroupWaitBits(handle_of(flag), flags, clear ? pdTRUE : pdFALSE, all ? pdTRUE : pdFALSE,
                                                  timeout);
    bool met = all ? (bits & flags) == flags : (bits & flags) != 0;
    // xEventGroupWaitBits returns the bits even when it times out, so the condition is tested
    // again; with a zero timeout a miss is reported as TavoFlagErrorResource.
    if(!met) return timeout ? TavoFlagErrorTimeout : TavoFlagErrorResource;
    tavo_event_loop_link_notify(&flag->event_loop_link, TavoEventLoopEventOut);
    return bits;
}
