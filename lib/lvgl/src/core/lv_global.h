/*
 * Gathers the state the modules share: tick and delay hooks, the timer list with its running-timer
 * bookkeeping, the animation list and its timer, displays, the default group, the chain of events
 * being sent and the filesystem driver table; lv_global returns the one instance.
 */
#pragma once
// The library's global state (internal).
#include "../misc/lv_log.h"
#include "../misc/lv_tick.h"
#include "../misc/lv_timer.h"
#include "../osal/lv_os.h"

struct _lv_fs_drv_t;

typedef struct {
    bool initialized;
    lv_tick_get_cb_t tick_cb;
    lv_delay_cb_t delay_cb;
    uint32_t sys_time;
    lv_log_print_g_cb_t log_print_cb;
    lv_mutex_t lock;

    lv_timer_t* timer_head;
    bool timer_enabled;
    bool timer_handler_running;
    bool timer_list_changed;
    lv_timer_t* timer_running;
    bool timer_running_deleted;
    uint32_t timer_pass;
    uint32_t timer_time_until_next;
    uint32_t timer_periodic_last_tick;

    lv_anim_t* anim_head;
    lv_timer_t* anim_timer;
    uint32_t anim_last_run;
    uint32_t anim_run_round;
    bool anim_list_changed;

    lv_display_t* disp_head;
    lv_display_t* disp_default;
    lv_group_t* group_default;
    lv_event_t* event_head; // events being sent, innermost first
    struct _lv_fs_drv_t** fs_drivers;
    uint32_t fs_driver_cnt;
    bool style_refresh_enabled;
} lv_global_t;

lv_global_t* lv_global(void);
