/*
 * Implements timers that run on an event loop's owner thread. Start, restart and free only record
 * a request in the loop's timer queue and raise the Timer flag; the loop applies the requests
 * between callbacks. Active timers sit in a list sorted by remaining time, so the loop sleeps
 * until the head is due and fires at most the head on each pass. Periodic timers are put back in
 * the list with their phase kept.
 */
#include "tavo/core/event_loop_timer.h"
#include "tavo/core/check.h"
#include "tavo/core/event_loop_i.h"
#include "tavo/core/kernel.h"

namespace {

// Unsigned subtraction keeps this correct across tick wrap. Example: interval 50, start 100, now
// 130 gives 20; now 160 gives 0.
uint32_t remaining_at(const TavoEventLoopTimer* timer, uint32_t now) {
    uint32_t elapsed = now - timer->start_time;
    return timer->interval > elapsed ? timer->interval - elapsed : 0;
}

bool is_expired(const TavoEventLoopTimer* timer, uint32_t now) {
    return now - timer->start_time >= timer->interval;
}

void check_owner(const TavoEventLoopTimer* timer) {
    tavo_check(timer);
    tavo_event_loop_check_owner(timer->owner);
}

void request(TavoEventLoopTimer* timer, TavoEventLoopTimerRequest what) {
    TavoEventLoop* loop = timer->owner;
    // A new request replaces one already queued and moves the timer to the back of the queue;
    // replacing a queued Free is refused. For example, start(10) then start(20) before the loop
    // runs leaves a single Start with 20.
    if(timer->request != TavoEventLoopTimerRequestNone) {
        tavo_check(timer->request != TavoEventLoopTimerRequestFree);
        loop->timer_queue.remove(timer);
    }
    timer->request = what;
    loop->timer_queue.push_back(timer);
    tavo_event_loop_raise(loop, TavoEventLoopFlagTimer);
}

// Sorted by remaining time; equal times keep their scheduling order.
void schedule(TavoEventLoop* loop, TavoEventLoopTimer* timer) {
    uint32_t now = tavo_get_tick();
    uint32_t remaining = remaining_at(timer, now);
    TAVO_CRITICAL_ENTER();
    TavoEventLoopTimer* after = loop->timer_list.back();
    while(after && remaining_at(after, now) > remaining) after = TavoEventLoopTimerList::prev(after);
    loop->timer_list.insert_after(after, timer);
    TAVO_CRITICAL_EXIT();
}

} // namespace

TavoEventLoopTimer* tavo_event_loop_timer_alloc(TavoEventLoop* loop, TavoEventLoopTimerCallback callback,
                                                TavoEventLoopTimerType type, void* context) {
    tavo_check(loop);
    tavo_event_loop_check_owner(loop);
    tavo_check(callback);
    tavo_check((unsigned)type <= TavoEventLoopTimerTypePeriodic);
    TavoEventLoopTimer* timer = tavo::node_new<TavoEventLoopTimer>();
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->periodic = type == TavoEventLoopTimerTypePeriodic;
    return timer;
}

void tavo_event_loop_timer_free(TavoEventLoopTimer* timer) {
    check_owner(timer);
    request(timer, TavoEventLoopTimerRequestFree);
}

void tavo_event_loop_timer_start(TavoEventLoopTimer* timer, uint32_t interval) {
    check_owner(timer);
    tavo_check(!timer->periodic || interval > 0);
    timer->next_interval = interval;
    request(timer, TavoEventLoopTimerRequestStart);
}

void tavo_event_loop_timer_restart(TavoEventLoopTimer* timer) {
    check_owner(timer);
    // A start the loop has not applied yet carries the interval its caller meant; the interval in
    // force is still the old one (0 for a timer that never ran).
    if(timer->request != TavoEventLoopTimerRequestStart) timer->next_interval = timer->interval;
    // The same rule as start: a periodic timer without an interval would fire without end.
    tavo_check(!timer->periodic || timer->next_interval > 0);
    request(timer, TavoEventLoopTimerRequestStart);
}

uint32_t tavo_event_loop_timer_get_remaining_time(const TavoEventLoopTimer* timer) {
    tavo_check(timer);
    return remaining_at(timer, tavo_get_tick());
}

uint32_t tavo_event_loop_timer_get_interval(const TavoEventLoopTimer* timer) {
    tavo_check(timer);
    return timer->interval;
}

void tavo_event_loop_timer_process_requests(TavoEventLoop* loop) {
    while(TavoEventLoopTimer* timer = loop->timer_queue.pop_front()) {
        // An active timer leaves the list first, so Start reinserts it with a fresh start time and
        // Free never deletes a listed node.
        if(timer->active) loop->timer_list.remove(timer);
        switch(timer->request) {
        case TavoEventLoopTimerRequestStart:
            timer->active = true;
            timer->interval = timer->next_interval;
            timer->start_time = tavo_get_tick();
            timer->request = TavoEventLoopTimerRequestNone;
            schedule(loop, timer);
            break;
        case TavoEventLoopTimerRequestStop:
            timer->active = false;
            timer->request = TavoEventLoopTimerRequestNone;
            break;
        case TavoEventLoopTimerRequestFree: tavo::node_delete(timer); break;
        default: tavo_crash(nullptr);
        }
    }
}

uint32_t tavo_event_loop_timer_get_wait_time(TavoEventLoop* loop) {
    TavoEventLoopTimer* first = loop->timer_list.front();
    return first ? remaining_at(first, tavo_get_tick()) : 0xFFFFFFFFU;
}

bool tavo_event_loop_timer_process_expired(TavoEventLoop* loop) {
    TavoEventLoopTimer* timer = loop->timer_list.front();
    uint32_t now = tavo_get_tick();
    if(!timer || !is_expired(timer, now)) return false;
    // A head with a pending Stop or Free is not fired; the queued request settles it.
    if(timer->request == TavoEventLoopTimerRequestStop || timer->request == TavoEventLoopTimerRequestFree) return false;
    loop->timer_list.remove(timer);
    if(timer->periodic) {
        // The next period starts at the latest multiple of the interval not after now: missed
        // periods are skipped and the phase stays.
        timer->start_time += (now - timer->start_time) / timer->interval * timer->interval;
        schedule(loop, timer);
    } else {
        timer->active = false;
    }
    // Called after the list is updated, so a callback that starts, restarts or frees this timer
    // only queues a request against a consistent state.
    timer->callback(timer->context);
    return true;
}
