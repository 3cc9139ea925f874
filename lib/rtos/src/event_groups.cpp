// Event groups. Waiters keep what they wait for in their task record; a set walks the waiters in
// arrival order, releases every one whose condition holds and then clears the bits those asked to
// have cleared.
#include "event_groups.h"
#include "kernel_i.h"

#include <string.h>

namespace {

// Only the low 24 bits carry events; every entry point asserts that callers stay inside them, and
// the result of a wait that blocked is masked with them.
constexpr EventBits_t kUsableBits = 0x00FFFFFFu;
// Flags packed into Tcb::event_wait_options by wait_bits and read back by set_bits while the task
// sleeps.
constexpr uint8_t kClearOnExit = 1;
constexpr uint8_t kWaitForAll = 2;

// The record lives in the caller's StaticEventGroup_t or in a pvPortMalloc block; dynamic tells
// vEventGroupDelete whether to free it.
struct EventGroup {
    EventBits_t bits;
    KList waiting;
    bool dynamic;
};
static_assert(sizeof(EventGroup) <= sizeof(StaticEventGroup_t), "StaticEventGroup_t too small");

EventGroup* eg_of(EventGroupHandle_t h) { return reinterpret_cast<EventGroup*>(h); }

// Example: bits 0b0110, wanted 0b0011: with all the test fails because bit 0 is missing; without
// all it holds through bit 1.
bool satisfied(EventBits_t bits, EventBits_t wanted, bool all) {
    return all ? (bits & wanted) == wanted : (bits & wanted) != 0;
}

EventGroup* init_group(void* memory, bool dynamic) {
    EventGroup* g = static_cast<EventGroup*>(memory);
    memset(static_cast<void*>(g), 0, sizeof(EventGroup));
    klist_init(&g->waiting);
    g->dynamic = dynamic;
    return g;
}

// Inside a critical section: sets bits, releases waiters; true when a released one should preempt.
bool set_bits(EventGroup* g, EventBits_t to_set) {
    g->bits |= to_set;
    EventBits_t clear = 0;
    bool preempt = false;
    // Walks from the sentinel's next, the oldest waiter, and saves next before unblocking, because
    // kernel_unblock takes the node off this list.
    KNode* n = g->waiting.end.next;
    while(n != &g->waiting.end) {
        KNode* next = n->next;
        Tcb* t = static_cast<Tcb*>(n->owner);
        // Every waiter is judged against the bits before any clearing, so two waiters that both
        // ask to clear the same bit are both released.
        if(satisfied(g->bits, t->event_wait_bits, t->event_wait_options & kWaitForAll)) {
            if(t->event_wait_options & kClearOnExit) clear |= t->event_wait_bits;
            t->event_result = g->bits;
            t->event_released = true;
            if(kernel_unblock(t)) preempt = true;
        }
        n = next;
    }
    // Clearing happens once, after the walk; each released waiter's event_result still holds the
    // bits that released it.
    g->bits &= ~clear;
    return preempt;
}

// Shared by xEventGroupWaitBits (set_first 0) and xEventGroupSync (set_first non-zero, with clear
// and all forced on).
EventBits_t wait_bits(EventGroup* g, EventBits_t set_first, EventBits_t wanted, bool clear, bool all,
                      TickType_t ticks) {
    configASSERT(g != nullptr && wanted != 0 && (wanted & ~kUsableBits) == 0);
    // With the scheduler suspended the task cannot block, so only a zero-tick poll is allowed
    // then.
    configASSERT(!(ticks != 0 && xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED));
    Tcb* self = kernel_current_task();
    taskENTER_CRITICAL();
    EventBits_t before = g->bits;
    if(set_first != 0) kernel_yield_if(set_bits(g, set_first));
    // A sync looks at the bits as they were plus its own, before released waiters cleared theirs.
    EventBits_t seen = set_first != 0 ? (before | set_first) : g->bits;
    // Example for a sync: before 0b001, set_first 0b010, wanted 0b011: seen is 0b011 and the sync
    // succeeds even if a released waiter already cleared bit 1.
    if(satisfied(seen, wanted, all)) {
        if(clear) g->bits &= ~wanted;
        taskEXIT_CRITICAL();
        return seen;
    }
    // A zero-tick call is a poll: it returns the current bits without blocking or clearing.
    if(ticks == 0) {
        taskEXIT_CRITICAL();
        return g->bits;
    }
    // Stored in the task record so that set_bits can judge and clear on this task's behalf while
    // it is blocked.
    self->event_wait_bits = wanted;
    self->event_wait_options = static_cast<uint8_t>((clear ? kClearOnExit : 0) | (all ? kWaitForAll : 0));
    self->event_released = false;
    // The switch is only requested here; it takes place when the critical section ends, and the
    // task resumes below after a release or a time-out.
    kernel_block_current_fifo(&g->waiting, ticks);
    taskEXIT_CRITICAL();

    taskENTER_CRITICAL();
    EventBits_t result;
    // Released by set_bits or by vEventGroupDelete, which already cleared what was asked and
    // recorded the bits, or 0 on delete.
    if(self->event_released) {
        result = self->event_result;
    } else {
        // Timed out: report the bits now, and still consume them if they happen to be there.
        result = g->bits;
        if(satisfied(result, wanted, all) && clear) g->bits &= ~wanted;
    }
    taskEXIT_CRITICAL();
    return result & kUsableBits;
}

} // namespace

extern "C" EventGroupHandle_t xEventGroupCreateStatic(StaticEventGroup_t* pxEventGroupBuffer) {
    configASSERT(pxEventGroupBuffer != nullptr);
    return reinterpret_cast<EventGroupHandle_t>(init_group(pxEventGroupBuffer, false));
}

extern "C" EventGroupHandle_t xEventGroupCreate(void) {
    void* block = pvPortMalloc(sizeof(EventGroup));
    return block ? reinterpret_cast<EventGroupHandle_t>(init_group(block, true)) : nullptr;
}

extern "C" void vEventGroupDelete(EventGroupHandle_t xEventGroup) {
    EventGroup* g = eg_of(xEventGroup);
    configASSERT(g != nullptr);
    taskENTER_CRITICAL();
    // Waiters are released with no bits.
    while(KNode* n = klist_first(&g->waiting)) {
        Tcb* t = static_cast<Tcb*>(n->owner);
        t->event_result = 0;
        t->event_released = true;
        // Each release may request a switch; it happens once the critical section ends.
        kernel_yield_if(kernel_unblock(t));
    }
    taskEXIT_CRITICAL();
    // Freed only after every waiter has left the wait list; a static buffer stays with its owner.
    if(g->dynamic) vPortFree(g);
}

extern "C" EventBits_t xEventGroupWaitBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToWaitFor,
                                           const BaseType_t xClearOnExit, const BaseType_t xWaitForAllBits,
                                           TickType_t xTicksToWait) {
    return wait_bits(eg_of(xEventGroup), 0, uxBitsToWaitFor, xClearOnExit != pdFALSE, xWaitForAllBits != pdFALSE,
                     xTicksToWait);
}

extern "C" EventBits_t xEventGroupSync(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet,
                                       const EventBits_t uxBitsToWaitFor, TickType_t xTicksToWait) {
    // Only the set bits are checked here; wait_bits asserts the wanted bits and the handle.
    configASSERT((uxBitsToSet & ~kUsableBits) == 0);
    return wait_bits(eg_of(xEventGroup), uxBitsToSet, uxBitsToWaitFor, true, true, xTicksToWait);
}

extern "C" EventBits_t xEventGroupSetBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet) {
    EventGroup* g = eg_of(xEventGroup);
    configASSERT(g != nullptr && (uxBitsToSet & ~kUsableBits) == 0);
    taskENTER_CRITICAL();
    kernel_yield_if(set_bits(g, uxBitsToSet));
    // Read after release, so any clear-on-exit by released waiters is already applied and bits
    // just set may be missing.
    EventBits_t bits = g->bits;
    taskEXIT_CRITICAL();
    return bits;
}

extern "C" EventBits_t xEventGroupClearBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToClear) {
    EventGroup* g = eg_of(xEventGroup);
    configASSERT(g != nullptr && (uxBitsToClear & ~kUsableBits) == 0);
    taskENTER_CRITICAL();
    // The bits as they were before the clear are returned.
    EventBits_t before = g->bits;
    g->bits &= ~uxBitsToClear;
    taskEXIT_CRITICAL();
    return before;
}

extern "C" EventBits_t xEventGroupGetBitsFromISR(EventGroupHandle_t xEventGroup) {
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    EventBits_t bits = eg_of(xEventGroup)->bits;
    taskEXIT_CRITICAL_FROM_ISR(mask);
    return bits;
}

extern "C" void vEventGroupSetBitsCallback(void* pvEventGroup, uint32_t ulBitsToSet) {
    (void)xEventGroupSetBits(static_cast<EventGroupHandle_t>(pvEventGroup), ulBitsToSet);
}

extern "C" void vEventGroupClearBitsCallback(void* pvEventGroup, uint32_t ulBitsToClear) {
    (void)xEventGroupClearBits(static_cast<EventGroupHandle_t>(pvEventGroup), ulBitsToClear);
}

extern "C" BaseType_t xEventGroupSetBitsFromISR(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet,
                                                BaseType_t* pxHigherPriorityTaskWoken) {
    configASSERT(xEventGroup != nullptr && (uxBitsToSet & ~kUsableBits) == 0);
    // The set is deferred to the timer unit's pended-function call, so the waiter walk runs at
    // task level through vEventGroupSetBitsCallback; the result is that call's.
    return xTimerPendFunctionCallFromISR(vEventGroupSetBitsCallback, xEventGroup, uxBitsToSet, pxHigherPriorityTaskWoken);
}

extern "C" BaseType_t xEventGroupClearBitsFromISR(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToClear) {
    configASSERT(xEventGroup != nullptr && (uxBitsToClear & ~kUsableBits) == 0);
    // Same deferral for a clear, with no woken-task output.
    return xTimerPendFunctionCallFromISR(vEventGroupClearBitsCallback, xEventGroup, uxBitsToClear, nullptr);
}
