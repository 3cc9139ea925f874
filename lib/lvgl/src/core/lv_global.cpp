/*
 * Holds the single library state in a static and manages its life: lv_init resets it once, and
 * lv_deinit deletes displays, animations, timers and the filesystem driver table before resetting
 * it, keeping only the log callback.
 */
#include "lv_global.h"

#include "../display/lv_display.h"
#include "../misc/lv_anim.h"
#include "../misc/lv_mem.h"
#include "lv_init.h"

static lv_global_t state;

lv_global_t* lv_global(void) { return &state; }

void lv_init(void) {
    if(state.initialized) return;
    state = lv_global_t{};
    state.timer_enabled = true;
    state.style_refresh_enabled = true;
    lv_mutex_init(&state.lock);
    state.initialized = true;
}

void lv_deinit(void) {
    if(!state.initialized) return;
    while(state.disp_head) lv_display_delete(state.disp_head);
    lv_anim_delete_all();
    while(state.timer_head) lv_timer_delete(state.timer_head);
    lv_free(state.fs_drivers);
    lv_log_print_g_cb_t log_cb = state.log_print_cb;
    state = lv_global_t{};
    state.log_print_cb = log_cb;
}

bool lv_is_initialized(void) { return state.initialized; }
