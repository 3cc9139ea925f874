/*
 * Schedules callbacks from a singly linked list of timers held in the global state.
 * lv_timer_handler runs each due timer at most once per pass by stamping it with the pass number.
 * When a callback creates or deletes a timer, it restarts its walk from the head, because the
 * current node may have been freed. Afterwards it computes the wait until the next due timer, and
 * lv_timer_periodic_handler uses that wait to decide when to call again.
 */
#include "lv_timer.h"

#include "../core/lv_global.h"
#include "../osal/lv_os.h"
#include "lv_mem.h"
#include "lv_tick.h"

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data) {
    lv_global_t* g = lv_global();
    lv_timer_t* t = (lv_timer_t*)lv_malloc_zeroed(sizeof(lv_timer_t));
    t->period = period;
    t->timer_cb = timer_xcb;
    t->user_data = user_data;
    // -1 repeats forever, because timer_exec only decrements positive counts.
    t->repeat_count = -1;
    t->auto_delete = true;
    t->last_run = lv_tick_get();
    // Stamped with the current pass, so a timer created from inside a callback is skipped until
    // the next lv_timer_handler call.
    t->run_pass = g->timer_pass;
    // Appended so that timers run in creation order.
    lv_timer_t** link = &g->timer_head;
    while(*link) link = &(*link)->next;
    *link = t;
    g->timer_list_changed = true;
    return t;
}

lv_timer_t* lv_timer_create_basic(void) { return lv_timer_create(nullptr, LV_DEF_REFR_PERIOD, nullptr); }

void lv_timer_delete(lv_timer_t* timer) {
    lv_global_t* g = lv_global();
    for(lv_timer_t** link = &g->timer_head; *link; link = &(*link)->next) {
        if(*link == timer) {
            *link = timer->next;
            // Tells timer_exec, which is still inside this timer's callback, not to touch the
            // timer after the callback returns.
            if(g->timer_running == timer) g->timer_running_deleted = true;
            lv_free(timer);
            g->timer_list_changed = true;
            return;
        }
    }
}

void lv_timer_pause(lv_timer_t* timer) { timer->paused = true; }

void lv_timer_resume(lv_timer_t* timer) {
    timer->paused = false;
    // A zero wait makes lv_timer_periodic_handler call the handler on its next call.
    lv_global()->timer_time_until_next = 0;
}

bool lv_timer_get_paused(lv_timer_t* timer) { return timer->paused; }
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb) { timer->timer_cb = timer_cb; }
void lv_timer_set_period(lv_timer_t* timer, uint32_t period) { timer->period = period; }

void lv_timer_ready(lv_timer_t* timer) {
    // Backdates the last run by more than one period: period 100 at tick 1000 gives last_run 899,
    // elapsed time 101 and remaining time 0.
    timer->last_run = lv_tick_get() - timer->period - 1;
    lv_global()->timer_time_until_next = 0;
}

void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count) { timer->repeat_count = repeat_count; }
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete) { timer->auto_delete = auto_delete; }
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data) { timer->user_data = user_data; }
void* lv_timer_get_user_data(lv_timer_t* timer) { return timer->user_data; }
void lv_timer_reset(lv_timer_t* timer) { timer->last_run = lv_tick_get(); }
void lv_timer_enable(bool en) { lv_global()->timer_enabled = en; }

static uint32_t time_remaining(const lv_timer_t* t) {
    uint32_t elapsed = lv_tick_elaps(t->last_run);
    // Returns 0 once due; period 50 with 20 ms elapsed leaves 30.
    return elapsed >= t->period ? 0 : t->period - elapsed;
}

// Runs one timer if due; true if the list changed under it (the walk must start again).
static bool timer_exec(lv_timer_t* t) {
    lv_global_t* g = lv_global();
    if(t->paused || time_remaining(t) > 0) return false;
    t->run_pass = g->timer_pass;
    // A count of 1 reaches 0 here, which makes this the last run.
    if(t->repeat_count > 0) t->repeat_count--;
    t->last_run = lv_tick_get();
    // Cleared so that only list changes made by this callback force a restart.
    g->timer_list_changed = false;
    g->timer_running = t;
    g->timer_running_deleted = false;
    if(t->timer_cb) t->timer_cb(t);
    g->timer_running = nullptr;
    bool changed = g->timer_list_changed;
    // Skipped when the callback deleted the timer, since t is freed by then.
    if(!g->timer_running_deleted && t->repeat_count == 0) {
        if(t->auto_delete) {
            lv_timer_delete(t);
            changed = true;
        } else {
            t->paused = true;
        }
    }
    return changed;
}

uint32_t lv_timer_handler(void) {
    lv_global_t* g = lv_global();
    // Returns 1 without running anything when timers are disabled or when called from inside a
    // timer callback.
    if(!g->timer_enabled || g->timer_handler_running) return 1;
    lv_lock();
    g->timer_handler_running = true;
    g->timer_pass++;
    bool restart;
    do {
        restart = false;
        for(lv_timer_t* t = g->timer_head; t; t = t->next) {
            // Timers already run in this pass are skipped when the walk restarts from the head.
            if(t->run_pass == g->timer_pass) continue;
            if(timer_exec(t)) {
                restart = true;
                break;
            }
        }
    } while(restart);
    uint32_t next = LV_NO_TIMER_READY;
    for(lv_timer_t* t = g->timer_head; t; t = t->next) {
        // Paused timers do not limit the wait; if no timer is active, the result stays
        // LV_NO_TIMER_READY.
        if(!t->paused) next = LV_MIN(next, time_remaining(t));
    }
    g->timer_time_until_next = next;
    g->timer_handler_running = false;
    lv_unlock();
    return next;
}

void lv_timer_periodic_handler(void) {
    lv_global_t* g = lv_global();
    if(lv_tick_elaps(g->timer_periodic_last_tick) >= g->timer_time_until_next) {
        lv_timer_handler();
        g->timer_periodic_last_tick = lv_tick_get();
    }
}
