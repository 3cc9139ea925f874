/*
 * Declares the animation descriptor and its API. A caller fills an lv_anim_t with lv_anim_init and
 * the inline setters, which only store fields, then passes it to lv_anim_start, which runs a copy.
 * The start, current and end values, duration and act_time drive the value computation. The
 * playback and repeat fields steer what happens when a pass ends.
 */
#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A repeat count with this value is never decremented, so the animation runs until deleted.
#define LV_ANIM_REPEAT_INFINITE 0xFFFFFFFFu
#define LV_ANIM_PLAYTIME_INFINITE 0xFFFFFFFFu

// Called with the target and each new value that the path callback computes from the descriptor's
// timing.
typedef void (*lv_anim_exec_xcb_t)(void* var, int32_t value);
typedef int32_t (*lv_anim_path_cb_t)(const lv_anim_t* a);
typedef void (*lv_anim_completed_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_deleted_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_start_cb_t)(lv_anim_t* a);

struct _lv_anim_t {
    void* var;
    lv_anim_exec_xcb_t exec_cb;
    lv_anim_start_cb_t start_cb;
    lv_anim_completed_cb_t completed_cb;
    lv_anim_deleted_cb_t deleted_cb;
    lv_anim_path_cb_t path_cb;
    void* user_data;
    int32_t start_value;
    // Holds INT32_MIN until a value has been applied; only values that differ from it reach
    // exec_cb.
    int32_t current_value;
    int32_t end_value;
    // Length of the pass now running; it switches between the forward length and
    // playback_duration.
    uint32_t duration;
    int32_t act_time; // negative while the delay runs
    uint32_t playback_delay;
    uint32_t playback_duration;
    uint32_t repeat_delay;
    // Forward passes left to run; both 0 and 1 give a single pass.
    uint32_t repeat_cnt;
    // Forward length saved at start so that playback can restore it.
    uint32_t forward_duration;
    // The timer round in which this entry last ran, used to avoid advancing it twice per tick.
    uint32_t run_round;
    bool early_apply;
    // True while the backward pass runs, during which the start and end values are swapped.
    bool playback_now;
    bool start_cb_called;
    lv_anim_t* next;
};

void lv_anim_init(lv_anim_t* a);
static inline void lv_anim_set_var(lv_anim_t* a, void* var) { a->var = var; }
static inline void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t exec_cb) { a->exec_cb = exec_cb; }
static inline void lv_anim_set_duration(lv_anim_t* a, uint32_t duration) { a->duration = duration; }
// A delay is stored as a negative act_time, which the timer counts up to 0.
static inline void lv_anim_set_delay(lv_anim_t* a, uint32_t delay) { a->act_time = -(int32_t)delay; }
static inline void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end) {
    a->start_value = start;
    // Resetting current_value makes the new values apply even if one equals the last value
    // applied.
    a->current_value = INT32_MIN;
    a->end_value = end;
}
static inline void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t path_cb) { a->path_cb = path_cb; }
static inline void lv_anim_set_start_cb(lv_anim_t* a, lv_anim_start_cb_t cb) { a->start_cb = cb; }
static inline void lv_anim_set_completed_cb(lv_anim_t* a, lv_anim_completed_cb_t cb) { a->completed_cb = cb; }
static inline void lv_anim_set_deleted_cb(lv_anim_t* a, lv_anim_deleted_cb_t cb) { a->deleted_cb = cb; }
static inline void lv_anim_set_playback_duration(lv_anim_t* a, uint32_t duration) { a->playback_duration = duration; }
static inline void lv_anim_set_playback_delay(lv_anim_t* a, uint32_t delay) { a->playback_delay = delay; }
static inline void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t cnt) { a->repeat_cnt = cnt; }
static inline void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t delay) { a->repeat_delay = delay; }
static inline void lv_anim_set_early_apply(lv_anim_t* a, bool en) { a->early_apply = en; }
static inline void lv_anim_set_user_data(lv_anim_t* a, void* user_data) { a->user_data = user_data; }
// Copies `a` into the running list (replacing one with the same variable and callback).
lv_anim_t* lv_anim_start(const lv_anim_t* a);
// Deletes the animations of `var` with `exec_cb` (null: any callback); true if one was deleted.
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);
void lv_anim_delete_all(void);
// Returns the first match, or null; a null exec_cb matches any callback.
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb);
uint16_t lv_anim_count_running(void);
int32_t lv_anim_path_linear(const lv_anim_t* a);
int32_t lv_anim_path_step(const lv_anim_t* a);
// Duration of moving from start to end at `speed` pixels per second.
uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end);

#ifdef __cplusplus
}
#endif
