/*
 * Runs a per-thread dispatcher on one FreeRTOS task-notification slot: other threads and
 * interrupts OR flag bits into it, and the run loop sleeps until a flag arrives or the nearest
 * timer or tick is due. A subscription becomes an item that is stored in a tree keyed by the
 * object's address and hooked into the object's link. When the object calls
 * tavo_event_loop_link_notify, the item joins the waiting list and the Event flag is raised. Each
 * Event wake handles one waiting item and raises the flag again while more remain. Level items are
 * requeued as long as their condition still holds.
 */
#include "tavo/core/event_loop.h"
#include "tavo/core/check.h"
#include "tavo/core/event_loop_i.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/thread_i.h"

#include <FreeRTOS.h>
#include <task.h>

#define TAG "TavoEventLoop"

namespace {

// Installed by tavo_event_loop_alloc as the thread's signal callback; only TavoSignalExit is
// handled, and it stops the loop.
bool signal_handler(uint32_t signal, void* arg, void* context) {
    (void)arg;
    tavo_assert(context);
    if(signal != TavoSignalExit) return false;
    tavo_event_loop_stop(static_cast<TavoEventLoop*>(context));
    return true;
}

uint32_t direction_of(uint32_t event) {
    return event & TavoEventLoopEventMask;
}

// A null owner marks an item that was unsubscribed while its callback ran, so it is not queued
// again. The contains test keeps one entry per item however often the object notifies.
void item_notify(TavoEventLoopItem* item) {
    TavoEventLoop* loop = item->owner;
    if(!loop) return;
    TAVO_CRITICAL_ENTER();
    if(!loop->waiting_list.contains(item)) loop->waiting_list.push_back(item);
    TAVO_CRITICAL_EXIT();
    tavo_event_loop_raise(loop, TavoEventLoopFlagEvent);
}

void item_release(TavoEventLoopItem* item) {
    tavo::node_delete(item);
}

TavoEventLoopLink* link_of(TavoEventLoopItem* item) {
    return item->contract->get_link(item->object);
}

void subscribe(TavoEventLoop* loop, TavoEventLoopObject* object, const TavoEventLoopContract* contract, uint32_t event,
               TavoEventLoopEventCallback callback, void* context) {
    tavo_check(loop);
    tavo_event_loop_check_owner(loop);
    TAVO_CRITICAL_ENTER();
    tavo_check(object);
    tavo_check(callback);
    tavo_assert(contract);
    // Items are keyed by object address alone, so one object can have one subscription per loop,
    // In or Out but not both.
    tavo_check(!loop->tree.get((uintptr_t)object));

    TavoEventLoopItem* item = tavo::node_new<TavoEventLoopItem>();
    item->owner = loop;
    item->event = event;
    item->object = object;
    item->contract = contract;
    tavo_assert(!item->callback && !item->callback_context);
    item->callback = callback;
    item->callback_context = context;
    loop->tree.set((uintptr_t)object, item);

    TavoEventLoopLink* link = contract->get_link(object);
    if(direction_of(event) == TavoEventLoopEventIn) {
        tavo_check(!link->item_in);
        link->item_in = item;
    } else if(direction_of(event) == TavoEventLoopEventOut) {
        tavo_check(!link->item_out);
        link->item_out = item;
    } else {
        tavo_crash(nullptr);
    }
    // A level subscription whose condition already holds is queued at once; otherwise data that
    // arrived before subscribing would never be reported.
    bool queue_now = !(event & TavoEventLoopEventFlagEdge) &&
                     contract->get_level(object, (TavoEventLoopEvent)direction_of(event));
    TAVO_CRITICAL_EXIT();
    if(queue_now) item_notify(item);
}

// Edge items always get their callback. Level items are tested first, since the condition may have
// been consumed since the notification, and tested again afterwards; if it still holds, the status
// is Incomplete and the item is requeued.
TavoEventLoopProcessStatus process_item(TavoEventLoop* loop, TavoEventLoopItem* item) {
    loop->current_item = item;
    TavoEventLoopProcessStatus status;
    TavoEventLoopEvent direction = (TavoEventLoopEvent)direction_of(item->event);
    if(item->event & TavoEventLoopEventFlagEdge) {
        item->callback(item->object, item->callback_context);
        status = TavoEventLoopProcessStatusComplete;
    } else if(!item->contract->get_level(item->object, direction)) {
        status = TavoEventLoopProcessStatusComplete;
    } else {
        item->callback(item->object, item->callback_context);
        status = item->contract->get_level(item->object, direction) ? TavoEventLoopProcessStatusIncomplete
                                                                    : TavoEventLoopProcessStatusComplete;
    }
    loop->current_item = nullptr;
    // The callback unsubscribed this item, and unsubscribe only cleared its owner because it was
    // current, so the item is released here.
    if(!item->owner) status = TavoEventLoopProcessStatusFreeLater;
    return status;
}

void process_waiting(TavoEventLoop* loop) {
    TAVO_CRITICAL_ENTER();
    TavoEventLoopItem* item = loop->waiting_list.pop_front();
    TAVO_CRITICAL_EXIT();
    if(!item) return;

    // A once item is unsubscribed before its callback runs. Because it is current, unsubscribe
    // only clears its owner, and process_item then reports FreeLater, which releases it.
    if(item->event & TavoEventLoopEventFlagOnce) {
        loop->current_item = item;
        tavo_event_loop_unsubscribe(loop, item->object);
    }
    TavoEventLoopProcessStatus status = process_item(loop, item);
    switch(status) {
    case TavoEventLoopProcessStatusComplete: break;
    case TavoEventLoopProcessStatusIncomplete: item_notify(item); break;
    case TavoEventLoopProcessStatusFreeLater: item_release(item); break;
    default: tavo_crash(nullptr);
    }

    bool more;
    {
        TAVO_CRITICAL_ENTER();
        more = !loop->waiting_list.empty();
        TAVO_CRITICAL_EXIT();
    }
    // Only one item is handled per wake, so remaining items re-raise the Event flag and share the
    // loop with timers and the other flags.
    if(more) tavo_event_loop_raise(loop, TavoEventLoopFlagEvent);
}

// Pops one entry at a time inside the critical section, so callbacks may pend more work; entries
// added meanwhile run in the same drain. pend_callback rejects null callbacks, so a null callback
// means the queue is empty.
void process_pending(TavoEventLoop* loop) {
    for(;;) {
        TAVO_CRITICAL_ENTER();
        auto* node = loop->pending_queue.head();
        TavoEventLoopPendingQueueItem pending = node ? node->value : TavoEventLoopPendingQueueItem{nullptr, nullptr};
        if(node) loop->pending_queue.erase(node);
        TAVO_CRITICAL_EXIT();
        if(!pending.callback) return;
        pending.callback(pending.context);
    }
}

// The bits are swapped out under the critical section and delivered outside it. Without a callback
// they keep accumulating, and set_custom_event_callback raises the flag again once there is one.
void deliver_custom(TavoEventLoop* loop) {
    if(!loop->custom.callback) return;
    TAVO_CRITICAL_ENTER();
    uint32_t events = loop->custom.events;
    loop->custom.events = 0;
    TAVO_CRITICAL_EXIT();
    loop->custom.callback(events, loop->custom.context);
}

// Unsigned subtraction stays correct across tick wrap. Example: interval 100, prev 1000, now 1030
// gives a wait of 70; now 1120 gives 0.
uint32_t tick_wait_time(TavoEventLoop* loop) {
    if(!loop->tick.callback) return 0xFFFFFFFFU;
    uint32_t elapsed = tavo_get_tick() - loop->tick.prev_time;
    return elapsed >= loop->tick.interval ? 0 : loop->tick.interval - elapsed;
}

void process_tick(TavoEventLoop* loop) {
    if(!loop->tick.callback) return;
    // Catch-up example: interval 100, prev 1000, now 1250 fires with prev set to 1100; the next
    // wait is 0, so it fires again with prev 1200, then waits 50.
    if(tavo_get_tick() - loop->tick.prev_time < loop->tick.interval) return;
    // One interval per iteration: a late loop catches up instead of skipping ticks.
    loop->tick.prev_time += loop->tick.interval;
    loop->tick.callback(loop->tick.callback_context);
}

} // namespace

void tavo_event_loop_check_owner(const TavoEventLoop* loop) {
    tavo_check(loop);
    tavo_check(loop->thread_id == tavo_thread_get_current_id());
}

void tavo_event_loop_raise(TavoEventLoop* loop, uint32_t flags) {
    // thread_id holds the owner's task handle. eSetBits ORs the bits in, so repeated raises before
    // the loop wakes merge into one.
    TaskHandle_t task = static_cast<TaskHandle_t>(loop->thread_id);
    if(tavo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        xTaskNotifyIndexedFromISR(task, TAVO_THREAD_NOTIFY_EVENT_LOOP, flags, eSetBits, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        xTaskNotifyIndexed(task, TAVO_THREAD_NOTIFY_EVENT_LOOP, flags, eSetBits);
    }
}

TavoEventLoop* tavo_event_loop_alloc(void) {
    TavoThread* thread = tavo_thread_get_current();
    tavo_check(thread);
    TavoEventLoop* loop = tavo::node_new<TavoEventLoop>();
    loop->thread_id = thread;
    // Clears any state and bits left in the slot, so leftovers do not wake the new loop.
    xTaskNotifyStateClearIndexed(nullptr, TAVO_THREAD_NOTIFY_EVENT_LOOP);
    ulTaskNotifyValueClearIndexed(nullptr, TAVO_THREAD_NOTIFY_EVENT_LOOP, 0xFFFFFFFFU);
    // An existing signal callback is left in place; only a thread without one gets the handler
    // that stops this loop.
    if(!tavo_thread_get_signal_callback(thread)) tavo_thread_set_signal_callback(thread, signal_handler, loop);
    return loop;
}

void tavo_event_loop_free(TavoEventLoop* loop) {
    tavo_check(loop);
    tavo_event_loop_check_owner(loop);
    tavo_check(loop->state == TavoEventLoopStateStopped);
    TavoThread* thread = tavo_thread_get_current();
    // Removes the signal handler only if it is still the one this loop installed.
    if(tavo_thread_get_signal_callback(thread) == signal_handler && tavo_thread_get_signal_context(thread) == loop) {
        tavo_thread_set_signal_callback(thread, nullptr, nullptr);
    }
    // Applies queued timer requests first, so timers already freed are deleted; any timer still
    // alive fails the following check.
    tavo_event_loop_timer_process_requests(loop);
    tavo_check(loop->timer_list.empty());
    tavo_check(loop->waiting_list.empty());
    loop->tree.clear();
    loop->pending_queue.clear();

    uint32_t flags = 0;
    // Zero-timeout read that clears the slot; bits still set were raised after the loop stopped
    // and are only logged.
    if(xTaskNotifyWaitIndexed(TAVO_THREAD_NOTIFY_EVENT_LOOP, 0, TavoEventLoopFlagAll, &flags, 0) == pdTRUE) {
        TAVO_LOG_D(TAG, "Some events were not processed: 0x%lx", (unsigned long)flags);
    }
    tavo::node_delete(loop);
}

void tavo_event_loop_run(TavoEventLoop* loop) {
    tavo_check(loop);
    tavo_event_loop_check_owner(loop);
    if(loop->tick.callback) loop->tick.prev_time = tavo_get_tick();
    loop->state = TavoEventLoopStateRunning;
    for(;;) {
        // Sleeps until the earlier of the first timer and the tick; both report 0xFFFFFFFF when
        // nothing is scheduled.
        uint32_t wait = tavo_event_loop_timer_get_wait_time(loop);
        uint32_t tick_wait = tick_wait_time(loop);
        if(tick_wait < wait) wait = tick_wait;

        uint32_t flags = 0;
        // All flag bits are cleared on exit. Stop is checked first, so the other bits of that wake
        // are not processed.
        if(xTaskNotifyWaitIndexed(TAVO_THREAD_NOTIFY_EVENT_LOOP, 0, TavoEventLoopFlagAll, &flags, wait) == pdTRUE) {
            if(flags & TavoEventLoopFlagStop) {
                loop->state = TavoEventLoopStateStopped;
                return;
            }
            if(flags & TavoEventLoopFlagEvent) process_waiting(loop);
            if(flags & TavoEventLoopFlagTimer) tavo_event_loop_timer_process_requests(loop);
            if(flags & TavoEventLoopFlagPending) process_pending(loop);
            if(flags & TavoEventLoopFlagCustom) deliver_custom(loop);
        }
        // At most one timer callback per iteration, and the tick waits its turn while a timer
        // fired; a zero wait next time picks up anything else already due.
        if(!tavo_event_loop_timer_process_expired(loop)) process_tick(loop);
    }
}

void tavo_event_loop_stop(TavoEventLoop* loop) {
    tavo_check(loop);
    tavo_event_loop_raise(loop, TavoEventLoopFlagStop);
}

void tavo_event_loop_subscribe_message_queue(TavoEventLoop* loop, TavoMessageQueue* queue, TavoEventLoopEvent event,
                                             TavoEventLoopEventCallback callback, void* context) {
    subscribe(loop, queue, &tavo_message_queue_event_loop_contract, event, callback, context);
}

void tavo_event_loop_subscribe_stream_buffer(TavoEventLoop* loop, TavoStreamBuffer* stream_buffer,
                                             TavoEventLoopEvent event, TavoEventLoopEventCallback callback,
                                             void* context) {
    subscribe(loop, stream_buffer, &tavo_stream_buffer_event_loop_contract, event, callback, context);
}

void tavo_event_loop_subscribe_semaphore(TavoEventLoop* loop, TavoSemaphore* semaphore, TavoEventLoopEvent event,
                                         TavoEventLoopEventCallback callback, void* context) {
    subscribe(loop, semaphore, &tavo_semaphore_event_loop_contract, event, callback, context);
}

// May run from inside a callback. If the item is current, only its owner is cleared and the
// dispatcher releases it after the callback returns; otherwise it is released now.
void tavo_event_loop_unsubscribe(TavoEventLoop* loop, TavoEventLoopObject* object) {
    tavo_check(loop);
    tavo_event_loop_check_owner(loop);
    TAVO_CRITICAL_ENTER();
    TavoEventLoopItem** found = loop->tree.get((uintptr_t)object);
    tavo_check(found);
    TavoEventLoopItem* item = *found;
    loop->tree.erase((uintptr_t)object);
    tavo_check(item);
    tavo_check(item->owner == loop);

    TavoEventLoopLink* link = link_of(item);
    if(direction_of(item->event) == TavoEventLoopEventIn) {
        tavo_check(link->item_in == item);
        link->item_in = nullptr;
    } else if(direction_of(item->event) == TavoEventLoopEventOut) {
        tavo_check(link->item_out == item);
        link->item_out = nullptr;
    } else {
        tavo_crash(nullptr);
    }
    if(loop->waiting_list.contains(item)) loop->waiting_list.remove(item);
    if(item == loop->current_item) {
        item->owner = nullptr;
        tavo_assert(!loop->waiting_list.contains(item));
    } else {
        tavo_assert(!loop->waiting_list.contains(item));
        item_release(item);
    }
    TAVO_CRITICAL_EXIT();
}

void tavo_event_loop_link_notify(TavoEventLoopLink* link, TavoEventLoopEvent event) {
    tavo_assert(link);
    TavoEventLoopItem* item = nullptr;
    TAVO_CRITICAL_ENTER();
    // In is tested before Out, so an event with both bits wakes only the In item.
    if(event & TavoEventLoopEventIn) item = link->item_in;
    else if(event & TavoEventLoopEventOut) item = link->item_out;
    else tavo_crash(nullptr);
    if(item) item_notify(item);
    TAVO_CRITICAL_EXIT();
}

void tavo_event_loop_tick_set(TavoEventLoop* loop, uint32_t interval, TavoEventLoopTickCallback callback, void* context) {
    tavo_check(loop);
    tavo_event_loop_check_owner(loop);
    // A tick needs a nonzero interval; prev_time restarts, so the first tick comes one full
    // interval after this call.
    tavo_check(!callback || interval != 0);
    loop->tick.interval = interval;
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
    loop->tick.prev_time = tavo_get_tick();
}

void tavo_event_loop_set_custom_event_callback(TavoEventLoop* loop, TavoEventLoopCustomCallback callback, void* context) {
    tavo_check(loop);
    tavo_event_loop_check_owner(loop);
    tavo_check(callback);
    loop->custom.callback = callback;
    loop->custom.context = context;
    if(loop->custom.events) tavo_event_loop_raise(loop, TavoEventLoopFlagCustom);
}

void tavo_event_loop_set_custom_event(TavoEventLoop* loop, uint32_t events) {
    tavo_check(loop);
    TAVO_CRITICAL_ENTER();
    loop->custom.events |= events;
    TAVO_CRITICAL_EXIT();
    tavo_event_loop_raise(loop, TavoEventLoopFlagCustom);
}

// Callers in interrupts are rejected; the queued entry runs the next time the loop handles its
// Pending flag.
void tavo_event_loop_pend_callback(TavoEventLoop* loop, TavoEventLoopPendingCallback callback, void* context) {
    tavo_check(loop);
    tavo_check(callback);
    tavo_check(!tavo_kernel_is_isr());
    TAVO_CRITICAL_ENTER();
    loop->pending_queue.push_back({callback, context});
    TAVO_CRITICAL_EXIT();
    tavo_event_loop_raise(loop, TavoEventLoopFlagPending);
}
