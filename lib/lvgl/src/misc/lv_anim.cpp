/*
 * Runs value animations. lv_anim_start copies a caller-built descriptor onto a heap-allocated
 * linked list in the global state. One shared timer, created on first start and paused when the
 * list empties, advances every entry by the time elapsed since its previous run. Each tick moves
 * act_time forward, asks the path callback for a value, passes changed values to exec_cb, and
 * hands finished passes to anim_completed, which counts repeats, reverses for playback or frees
 * the entry. Callbacks may start or delete animations mid-tick; anim_list_changed and each entry's
 * run_round let the timer restart its walk without advancing any entry twice.
 */
#include "lv_anim.h"

#include "../core/lv_global.h"
#include "lv_mem.h"
#include "lv_tick.h"
#include "lv_timer.h"

// Defaults give a 500 ms linear move from 0 to 100, played once and applied at start. Zeroing
// first leaves every callback null and act_time 0, so there is no delay.
void lv_anim_init(lv_anim_t* a) {
    lv_memzero(a, sizeof(*a));
    a->duration = 500;
    a->start_value = 0;
    a->end_value = 100;
    a->repeat_cnt = 1;
    a->path_cb = lv_anim_path_linear;
    a->early_apply = true;
}

static void anim_timer_cb(lv_timer_t* timer);

// Walks pointer-to-link so the head needs no special case. Marking the list changed makes a
// running timer walk restart. An entry that is not on the list is left alone.
static void anim_remove(lv_anim_t* a) {
    lv_global_t* g = lv_global();
    for(lv_anim_t** link = &g->anim_head; *link; link = &(*link)->next) {
        if(*link == a) {
            *link = a->next;
            g->anim_list_changed = true;
            return;
        }
    }
}

// Unlinks before the callbacks run, so a callback that starts a new animation on the same variable
// and exec_cb cannot find and delete this entry again. completed_cb fires only on a natural
// finish; deleted_cb fires on every removal.
static void anim_free(lv_anim_t* a, bool completed) {
    anim_remove(a);
    if(completed && a->completed_cb) a->completed_cb(a);
    if(a->deleted_cb) a->deleted_cb(a);
    lv_free(a);
}

lv_anim_t* lv_anim_start(const lv_anim_t* a) {
    lv_global_t* g = lv_global();
    // A descriptor without exec_cb never replaces an existing animation.
    if(a->exec_cb) lv_anim_delete(a->var, a->exec_cb);
    if(g->anim_timer == nullptr) g->anim_timer = lv_timer_create(anim_timer_cb, LV_DEF_REFR_PERIOD, nullptr);
    // Restarting from an empty list resets anim_last_run, so the first tick does not count the
    // idle time since the last animation ended.
    if(g->anim_head == nullptr) {
        g->anim_last_run = lv_tick_get();
        lv_timer_resume(g->anim_timer);
        lv_timer_reset(g->anim_timer);
    }
    // The running entry is a heap copy, so the caller's descriptor may be temporary; the returned
    // pointer is the entry callbacks receive.
    lv_anim_t* n = (lv_anim_t*)lv_malloc(sizeof(lv_anim_t));
    *n = *a;
    n->next = nullptr;
    // anim_completed overwrites duration with playback_duration, so the forward length is kept
    // here to restore later.
    n->forward_duration = n->duration;
    // Marked as already run in the current round, so an animation started from a callback inside a
    // tick waits for the next tick.
    n->run_round = g->anim_run_round;
    // INT32_MIN marks that nothing has been applied yet, so the first tick calls exec_cb unless
    // the path yields INT32_MIN.
    n->current_value = INT32_MIN;
    // Appending at the tail keeps timer processing in start order.
    lv_anim_t** link = &g->anim_head;
    while(*link) link = &(*link)->next;
    *link = n;
    g->anim_list_changed = true;
    // The start value is shown before any delay runs. Recording it in current_value stops the
    // first tick from applying the same value again.
    if(n->early_apply && n->exec_cb) {
        n->current_value = n->start_value;
        n->exec_cb(n->var, n->start_value);
    }
    return n;
}

bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb) {
    lv_global_t* g = lv_global();
    bool deleted = false;
    lv_anim_t* a = g->anim_head;
    while(a) {
        lv_anim_t* next = a->next;
        // A null exec_cb matches every animation of var.
        if(a->var == var && (exec_cb == nullptr || a->exec_cb == exec_cb)) {
            // This is a deletion, not a completion, so only deleted_cb runs. Each match is
            // unlinked before the walk restarts, so a rescan cannot hit it again.
            anim_free(a, false);
            deleted = true;
            next = g->anim_head; // a deleted callback may have changed the list
        }
        a = next;
    }
    return deleted;
}

void lv_anim_delete_all(void) {
    // Always frees the current head, which anim_free unlinks, so the loop also empties entries
    // that deleted_cb adds.
    lv_global_t* g = lv_global();
    while(g->anim_head) anim_free(g->anim_head, false);
}

lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb) {
    for(lv_anim_t* a = lv_global()->anim_head; a; a = a->next) {
        // Returns the first match, which is the oldest because entries are appended.
        if(a->var == var && (exec_cb == nullptr || a->exec_cb == exec_cb)) return a;
    }
    return nullptr;
}

uint16_t lv_anim_count_running(void) {
    uint16_t n = 0;
    // Counts every entry, including those still waiting out a delay.
    for(lv_anim_t* a = lv_global()->anim_head; a; a = a->next) n++;
    return n;
}

int32_t lv_anim_path_linear(const lv_anim_t* a) {
    // A zero duration jumps straight to the end value instead of dividing by zero.
    if(a->duration == 0) return a->end_value;
    // The span is taken in 64 bits so that a range such as INT32_MIN to INT32_MAX cannot overflow.
    // For example, 0 to 100 over 500 ms at act_time 250 gives 0 + 100 * 250 / 500 = 50.
    int64_t span = (int64_t)a->end_value - a->start_value;
    return (int32_t)(a->start_value + span * a->act_time / (int64_t)a->duration);
}

// Holds start_value until act_time reaches duration, then jumps to end_value.
int32_t lv_anim_path_step(const lv_anim_t* a) { return a->act_time >= (int32_t)a->duration ? a->end_value : a->start_value; }

uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end) {
    // d is the distance. For example, 0 to 200 at 100 px/s gives 200 * 1000 / 100 = 2000 ms.
    uint32_t d = (uint32_t)LV_ABS(start - end);
    // A zero speed counts as 1, and a zero result becomes 1, so a move never gets zero duration.
    if(speed == 0) speed = 1;
    uint32_t time = (d * 1000u) / speed;
    return time == 0 ? 1 : time;
}

// End of a pass: count a repetition, turn around for playback, or finish.
static void anim_completed(lv_anim_t* a) {
    // Only forward passes count down, so a forward-and-back cycle uses one repetition. An infinite
    // count never changes, and a count of 0 behaves like 1.
    if(!a->playback_now && a->repeat_cnt > 0 && a->repeat_cnt != LV_ANIM_REPEAT_INFINITE) a->repeat_cnt--;
    // The entry finishes only when no repetitions are left and no backward pass is still owed.
    // With playback, only the end of the backward pass frees it.
    if(a->repeat_cnt == 0 && (a->playback_duration == 0 || a->playback_now)) {
        anim_free(a, true);
        return;
    }
    // A negative act_time makes the timer wait that many milliseconds before the next pass starts.
    a->act_time = -(int32_t)a->repeat_delay;
    if(a->playback_duration != 0) {
        // Turning from forward to backward waits playback_delay instead of repeat_delay.
        if(!a->playback_now) a->act_time = -(int32_t)a->playback_delay;
        a->playback_now = !a->playback_now;
        // Swapping the ends lets the path run from start to end as usual. With repeat_cnt 1 and
        // playback, the forward end drops the count to 0 but the entry survives; the backward end
        // frees it.
        int32_t tmp = a->start_value;
        a->start_value = a->end_value;
        a->end_value = tmp;
        a->duration = a->playback_now ? a->playback_duration : a->forward_duration;
    }
}

static void anim_timer_cb(lv_timer_t* timer) {
    lv_global_t* g = lv_global();
    // Elapsed time is measured from the previous run rather than the timer period, so late ticks
    // still advance animations by real time.
    uint32_t elapsed = lv_tick_elaps(g->anim_last_run);
    g->anim_last_run = lv_tick_get();
    g->anim_run_round++;
    bool restart;
    do {
        restart = false;
        for(lv_anim_t* a = g->anim_head; a; a = a->next) {
            // Skipping entries already handled this round means a restarted walk never advances
            // one twice.
            if(a->run_round == g->anim_run_round) continue;
            a->run_round = g->anim_run_round;
            // Cleared for each entry, so a list change caused by this entry's callbacks is caught
            // below.
            g->anim_list_changed = false;
            int32_t new_time = a->act_time + (int32_t)elapsed;
            // start_cb fires when act_time crosses from the delay, or from zero, into the pass.
            // start_cb_called stays set across repeats and playback, so it runs once per started
            // animation.
            if(!a->start_cb_called && a->act_time <= 0 && new_time >= 0) {
                a->start_cb_called = true;
                if(a->start_cb) a->start_cb(a);
            }
            a->act_time = new_time;
            if(a->act_time >= 0) {
                // Clamped so the path sees at most duration and ends exactly on its end value.
                if(a->act_time > (int32_t)a->duration) a->act_time = (int32_t)a->duration;
                // A null path_cb falls back to linear.
                int32_t value = a->path_cb ? a->path_cb(a) : lv_anim_path_linear(a);
                if(value != a->current_value) {
                    a->current_value = value;
                    if(a->exec_cb) a->exec_cb(a->var, value);
                }
                // If a callback changed the list, this entry may already be freed, so it is not
                // touched. Completion then happens next tick, once act_time is clamped to duration
                // again.
                if(!g->anim_list_changed && a->act_time >= (int32_t)a->duration) anim_completed(a);
            }
            // The walk restarts from the head because the next pointers may be stale.
            if(g->anim_list_changed) {
                restart = true;
                break;
            }
        }
    } while(restart);
    // With no animations left, the timer pauses until lv_anim_start resumes it.
    if(g->anim_head == nullptr) lv_timer_pause(timer);
}
