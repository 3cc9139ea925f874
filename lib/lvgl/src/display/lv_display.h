#pragma once
// Displays: resolution, colour format, the frame buffer, the flush callback, screens and layers.
#include "../misc/lv_area.h"
#include "../misc/lv_timer.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_DISPLAY_RENDER_MODE_PARTIAL, // not supported: a buffer smaller than the screen
    LV_DISPLAY_RENDER_MODE_DIRECT, // a full-screen buffer; only changed areas are redrawn
    LV_DISPLAY_RENDER_MODE_FULL, // a full-screen buffer redrawn whole every time
} lv_display_render_mode_t;

// px_map is the whole buffer in direct and full mode; call lv_display_flush_ready when done with it.
typedef void (*lv_display_flush_cb_t)(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);
typedef void (*lv_display_flush_wait_cb_t)(lv_display_t* disp);

// The first display created becomes the default one; it gets its screen and layers.
lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
void lv_display_delete(lv_display_t* disp);
void lv_display_set_default(lv_display_t* disp);
lv_display_t* lv_display_get_default(void);
lv_display_t* lv_display_get_next(lv_display_t* disp);
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);
int32_t lv_display_get_dpi(const lv_display_t* disp);
void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size, lv_display_render_mode_t render_mode);
void* lv_display_get_buf_active(lv_display_t* disp);
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb);
void lv_display_set_flush_wait_cb(lv_display_t* disp, lv_display_flush_wait_cb_t wait_cb);
void lv_display_flush_ready(lv_display_t* disp);
bool lv_display_flush_is_last(lv_display_t* disp);
void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format);
lv_color_format_t lv_display_get_color_format(lv_display_t* disp);
void lv_display_set_user_data(lv_display_t* disp, void* user_data);
void* lv_display_get_user_data(lv_display_t* disp);
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data);
void* lv_display_get_driver_data(lv_display_t* disp);
// Sets the theme for objects created from now on; an empty active screen gets it at once.
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);
lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp);
void lv_display_set_refr_period(lv_display_t* disp, uint32_t period_ms);
void lv_display_load_screen(lv_obj_t* scr);

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp);
lv_obj_t* lv_screen_active(void);
void lv_screen_load(lv_obj_t* scr);
lv_obj_t* lv_layer_top(void);
lv_obj_t* lv_layer_sys(void);
lv_obj_t* lv_layer_bottom(void);

// Marks an area of the display for redrawing (null: the whole display).
void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area);
// Lays out and redraws what changed now, then flushes (null: every display).
void lv_refr_now(lv_display_t* disp);

#ifdef __cplusplus
}
#endif
