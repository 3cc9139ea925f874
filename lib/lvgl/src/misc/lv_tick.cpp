/*
 * Provides the millisecond clock and a blocking delay, both taken from user callbacks in the
 * global state; without a callback, the clock falls back to a counter advanced by lv_tick_inc.
 */
#include "lv_tick.h"

#include "../core/lv_global.h"

void lv_tick_inc(uint32_t tick_period) { lv_global()->sys_time += tick_period; }

uint32_t lv_tick_get(void) {
    lv_global_t* g = lv_global();
    return g->tick_cb ? g->tick_cb() : g->sys_time;
}

// Unsigned subtraction wraps, so prev 0xFFFFFFF0 and now 0x10 give 0x20.
uint32_t lv_tick_elaps(uint32_t prev_tick) { return lv_tick_get() - prev_tick; }
void lv_tick_set_cb(lv_tick_get_cb_t cb) { lv_global()->tick_cb = cb; }
void lv_delay_set_cb(lv_delay_cb_t cb) { lv_global()->delay_cb = cb; }

void lv_delay_ms(uint32_t ms) {
    lv_global_t* g = lv_global();
    if(g->delay_cb) {
        g->delay_cb(ms);
        return;
    }
    // Without a delay callback only a running tick source can measure the time.
    if(g->tick_cb == nullptr) return;
    uint32_t start = lv_tick_get();
    // Busy-waits on the tick callback.
    while(lv_tick_elaps(start) < ms) {
    }
}
