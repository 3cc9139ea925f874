/*
 * Creates, tracks and deletes displays and answers queries about them, keeping every display in a
 * singly linked list rooted at the global disp_head, with one global default. Each display owns
 * four root objects (bottom layer, active screen, top layer and sys layer), a refresh timer that
 * calls lv_refr_now for it, and an invalidated rectangle that lv_display_invalidate_area grows and
 * the refresh code consumes. Many getters accept null and fall back to the default display through
 * or_default. Setting buffers, changing the colour format or loading a screen invalidates the
 * whole display, so the next refresh redraws everything.
 */
#include "lv_display.h"

#include "../core/lv_global.h"
#include "../core/lv_obj_private.h"
#include "../misc/lv_color.h"
#include "../misc/lv_mem.h"
#include "../themes/lv_theme.h"
#include "lv_display_private.h"

// Each display's timer carries the display as user data, so every tick refreshes only that one
// display.
static void refr_timer_cb(lv_timer_t* timer) { lv_refr_now((lv_display_t*)lv_timer_get_user_data(timer)); }

// Layers are bare root objects with no styles, not clickable and without scrollbars, so only their
// children show.
static lv_obj_t* create_layer(void) {
    lv_obj_t* layer = lv_obj_create(nullptr);
    lv_obj_remove_style_all(layer);
    lv_obj_remove_flag(layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_scrollbar_mode(layer, LV_SCROLLBAR_MODE_OFF);
    return layer;
}

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
    lv_global_t* g = lv_global();
    // The zeroed allocation leaves every pointer, count and flag not set below at null, zero or
    // false, so there is no buffer or flush callback until lv_display_set_buffers and
    // lv_display_set_flush_cb are called.
    lv_display_t* disp = (lv_display_t*)lv_malloc_zeroed(sizeof(lv_display_t));
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    disp->color_format = LV_COLOR_FORMAT_RGB888;
    disp->render_mode = LV_DISPLAY_RENDER_MODE_DIRECT;
    // Appends at the tail by walking the next links, so lv_display_get_next visits displays in
    // creation order.
    lv_display_t** link = &g->disp_head;
    while(*link) link = &(*link)->next;
    *link = disp;
    disp->refr_timer = lv_timer_create(refr_timer_cb, LV_DEF_REFR_PERIOD, disp);

    // The layers and the first screen belong to this display while they are created.
    lv_display_t* old_default = g->disp_default;
    g->disp_default = disp;
    disp->bottom_layer = create_layer();
    disp->act_scr = lv_obj_create(nullptr);
    disp->top_layer = create_layer();
    disp->sys_layer = create_layer();
    // The previous default comes back, so only the first display created becomes the default; with
    // no default before, this one stays.
    g->disp_default = old_default ? old_default : disp;
    // Marks the full display dirty, so the first refresh after buffers and a flush callback exist
    // draws everything.
    lv_display_invalidate_area(disp, nullptr);
    return disp;
}

// Screens are deleted from the last one, so lv_display_remove_screen has nothing to shift; the
// loop ends only if each lv_obj_delete removes its screen from this array. The default then falls
// back to the head of the list, which is null once the last display is gone.
void lv_display_delete(lv_display_t* disp) {
    lv_global_t* g = lv_global();
    while(disp->screen_cnt) lv_obj_delete(disp->screens[disp->screen_cnt - 1]);
    lv_free(disp->screens);
    lv_timer_delete(disp->refr_timer);
    for(lv_display_t** link = &g->disp_head; *link; link = &(*link)->next) {
        if(*link == disp) {
            *link = disp->next;
            break;
        }
    }
    if(g->disp_default == disp) g->disp_default = g->disp_head;
    lv_free(disp);
}

void lv_display_add_screen(lv_display_t* disp, lv_obj_t* scr) {
    // Grows the array by exactly one slot on every add, so its length always equals screen_cnt.
    disp->screens = (lv_obj_t**)lv_realloc(disp->screens, sizeof(lv_obj_t*) * (disp->screen_cnt + 1));
    disp->screens[disp->screen_cnt++] = scr;
}

void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* scr) {
    // Removes only the first match and shifts later entries down to keep their order, so {A, B, C}
    // minus B gives {A, C}; a screen not in the array leaves the count unchanged.
    for(uint32_t i = 0; i < disp->screen_cnt; i++) {
        if(disp->screens[i] != scr) continue;
        for(uint32_t j = i; j + 1 < disp->screen_cnt; j++) disp->screens[j] = disp->screens[j + 1];
        disp->screen_cnt--;
        break;
    }
    // Any role the object held is cleared, so the active-screen and layer getters return null
    // afterwards rather than the removed object.
    if(disp->act_scr == scr) disp->act_scr = nullptr;
    if(disp->top_layer == scr) disp->top_layer = nullptr;
    if(disp->sys_layer == scr) disp->sys_layer = nullptr;
    if(disp->bottom_layer == scr) disp->bottom_layer = nullptr;
}

void lv_display_set_default(lv_display_t* disp) { lv_global()->disp_default = disp; }
lv_display_t* lv_display_get_default(void) { return lv_global()->disp_default; }
lv_display_t* lv_display_get_next(lv_display_t* disp) { return disp ? disp->next : lv_global()->disp_head; }

// Null selects the default display; the resolution and theme getters return 0 or null when there
// is no default either.
static lv_display_t* or_default(const lv_display_t* disp) {
    return disp ? (lv_display_t*)disp : lv_display_get_default();
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) {
    lv_display_t* d = or_default(disp);
    return d ? d->hor_res : 0;
}

int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) {
    lv_display_t* d = or_default(disp);
    return d ? d->ver_res : 0;
}

// Returns the same value for every display; the argument is ignored.
int32_t lv_display_get_dpi(const lv_display_t*) { return LV_DPI_DEF; }

void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size, lv_display_render_mode_t render_mode) {
    // One full-frame buffer is all this renderer draws into.
    LV_ASSERT(buf2 == nullptr);
    LV_ASSERT(render_mode != LV_DISPLAY_RENDER_MODE_PARTIAL);
    // Only buf1 is kept, and it must cover the full frame: for example, 320 x 240 in RGB888 needs
    // at least 230400 bytes.
    LV_ASSERT(buf_size >= (uint32_t)(disp->hor_res * disp->ver_res) * lv_color_format_get_size(disp->color_format));
    disp->buf = (uint8_t*)buf1;
    disp->buf_size = buf_size;
    disp->render_mode = render_mode;
    lv_display_invalidate_area(disp, nullptr);
}

void* lv_display_get_buf_active(lv_display_t* disp) { return disp->buf; }
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) { disp->flush_cb = flush_cb; }
void lv_display_set_flush_wait_cb(lv_display_t* disp, lv_display_flush_wait_cb_t wait_cb) { disp->flush_wait_cb = wait_cb; }
// Clears the flag that refr_display sets before it calls the flush callback; until this is called,
// a refresh either waits through flush_wait_cb or skips drawing.
void lv_display_flush_ready(lv_display_t* disp) { disp->flushing = false; }
bool lv_display_flush_is_last(lv_display_t* disp) { return disp->flushing_last; }

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format) {
    // Only the three formats that lv_draw_sw_blend_pixel writes are accepted; a change redraws the
    // whole display in the new format.
    LV_ASSERT(color_format == LV_COLOR_FORMAT_RGB888 || color_format == LV_COLOR_FORMAT_L8 || color_format == LV_COLOR_FORMAT_ARGB8888);
    disp->color_format = color_format;
    lv_display_invalidate_area(disp, nullptr);
}

lv_color_format_t lv_display_get_color_format(lv_display_t* disp) { return or_default(disp)->color_format; }
void lv_display_set_user_data(lv_display_t* disp, void* user_data) { disp->user_data = user_data; }
void* lv_display_get_user_data(lv_display_t* disp) { return disp->user_data; }
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data) { disp->driver_data = driver_data; }
void* lv_display_get_driver_data(lv_display_t* disp) { return disp->driver_data; }

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th) {
    disp = or_default(disp);
    disp->theme = th;
    // The theme is applied at once only to an active screen with no children; a populated screen
    // keeps its current look.
    if(disp->act_scr && disp->act_scr->child_cnt == 0) lv_theme_apply(disp->act_scr);
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp) {
    disp = or_default(disp);
    return disp ? disp->theme : nullptr;
}

lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp) { return or_default(disp)->refr_timer; }
void lv_display_set_refr_period(lv_display_t* disp, uint32_t period_ms) { lv_timer_set_period(or_default(disp)->refr_timer, period_ms); }

// Loading the already active screen, or one with no display, does nothing. Otherwise the events go
// in this order: new screen load start, old screen unload start, the switch, new screen loaded,
// old screen unloaded.
void lv_display_load_screen(lv_obj_t* scr) {
    lv_display_t* disp = lv_obj_get_display(scr);
    if(disp == nullptr || disp->act_scr == scr) return;
    lv_obj_t* old = disp->act_scr;
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOAD_START, nullptr);
    if(old) lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOAD_START, nullptr);
    disp->act_scr = scr;
    // The layout is marked dirty so that refr_display lays out the new screen before drawing it.
    lv_obj_mark_layout_as_dirty(scr);
    lv_display_invalidate_area(disp, nullptr);
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOADED, nullptr);
    if(old) lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOADED, nullptr);
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) { return or_default(disp)->act_scr; }
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) { return or_default(disp)->top_layer; }
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) { return or_default(disp)->sys_layer; }
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) { return or_default(disp)->bottom_layer; }
lv_obj_t* lv_screen_active(void) { return lv_display_get_screen_active(nullptr); }
void lv_screen_load(lv_obj_t* scr) { lv_display_load_screen(scr); }
lv_obj_t* lv_layer_top(void) { return lv_display_get_layer_top(nullptr); }
lv_obj_t* lv_layer_sys(void) { return lv_display_get_layer_sys(nullptr); }
lv_obj_t* lv_layer_bottom(void) { return lv_display_get_layer_bottom(nullptr); }

// Areas are clipped to the display and merged into one bounding box. For example, on 320 x 240 the
// area {300,10,400,20} becomes {300,10,319,20}, and joining it with a pending {0,0,9,9} gives
// {0,0,319,20}. An area wholly outside is ignored, and calls made during rendering are dropped so
// that drawing cannot re-dirty the frame it is producing.
void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area) {
    disp = or_default(disp);
    if(disp == nullptr || disp->rendering) return;
    lv_area_t screen;
    lv_area_set(&screen, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
    lv_area_t a;
    if(area == nullptr) a = screen;
    else if(!lv_area_intersect(&a, area, &screen)) return;
    if(disp->inv) lv_area_join(&disp->inv_area, &disp->inv_area, &a);
    else disp->inv_area = a;
    disp->inv = true;
}
