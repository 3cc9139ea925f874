#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_NO_TIMER_READY 0xFFFFFFFF

typedef void (*lv_timer_cb_t)(lv_timer_t* timer);

struct _lv_timer_t {
    uint32_t period;
    uint32_t last_run;
    lv_timer_cb_t timer_cb;
    void* user_data;
    int32_t repeat_count; // -1: for ever
    bool paused;
    bool auto_delete; // delete after the last repetition (otherwise pause)
    uint32_t run_pass;
    lv_timer_t* next;
};

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data);
lv_timer_t* lv_timer_create_basic(void);
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
bool lv_timer_get_paused(lv_timer_t* timer);
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
// Runs the timer at the next lv_timer_handler call.
void lv_timer_ready(lv_timer_t* timer);
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count);
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete);
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data);
void* lv_timer_get_user_data(lv_timer_t* timer);
// Restarts the period from now.
void lv_timer_reset(lv_timer_t* timer);
void lv_timer_enable(bool en);
// Runs every due timer under the library lock; returns milliseconds until the next one is due.
uint32_t lv_timer_handler(void);
// Runs lv_timer_handler once the time it asked for last time has elapsed.
void lv_timer_periodic_handler(void);

#ifdef __cplusplus
}
#endif
