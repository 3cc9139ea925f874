/*
 * Holds each display's state: displays are linked through next, screens form a growable array kept
 * by the add and remove functions, and inv with inv_area hold the pending redraw rectangle.
 */
#pragma once
// Display record (internal).
#include "../core/lv_obj.h"
#include "lv_display.h"

struct _lv_display_t {
    lv_display_t* next;
    int32_t hor_res;
    int32_t ver_res;
    lv_color_format_t color_format;
    uint8_t* buf;
    uint32_t buf_size;
    lv_display_render_mode_t render_mode;
    lv_display_flush_cb_t flush_cb;
    lv_display_flush_wait_cb_t flush_wait_cb;
    // Cleared by lv_display_flush_ready; while it is set, refr_display does not draw.
    volatile bool flushing;
    bool flushing_last;
    bool rendering;
    void* user_data;
    void* driver_data;
    lv_theme_t* theme;
    lv_timer_t* refr_timer;
    lv_obj_t** screens;
    uint32_t screen_cnt;
    lv_obj_t* act_scr;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;
    lv_obj_t* bottom_layer;
    bool inv;
    lv_area_t inv_area;
};

void lv_display_add_screen(lv_display_t* disp, lv_obj_t* scr);
void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* scr);
