/*
 * Implements the bar widget. lv_bar_t adds a value and a range to lv_obj_t, and the constructor
 * starts them at 0..100 with value 0. On each main draw event, the indicator rectangle covers the
 * left part of the content area in proportion to the value. Setters clamp the value and invalidate
 * the object so that the next refresh redraws it.
 */
#include "lv_bar.h"

#include "../draw/lv_draw.h"

static void lv_bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_bar_event(const lv_obj_class_t* class_p, lv_event_t* e);

const lv_obj_class_t lv_bar_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_bar_constructor,
    .destructor_cb = nullptr,
    .event_cb = lv_bar_event,
    .user_data = nullptr,
    .name = "bar",
    .width_def = LV_DPI_DEF * 2,
    .height_def = LV_DPI_DEF / 10,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_bar_t),
    .theme_inheritable = 0,
};

lv_obj_t* lv_bar_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_bar_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_bar_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    // lv_bar_t begins with lv_obj_t, which lets this cast and the ones below treat the object
    // pointer as the bar.
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->min_value = 0;
    bar->max_value = 100;
    bar->cur_value = 0;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

static void lv_bar_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class handles the event first. Any result other than OK stops here, so nothing more
    // of the object is touched.
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    if(lv_event_get_code(e) != LV_EVENT_DRAW_MAIN) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_bar_t* bar = (lv_bar_t*)obj;
    lv_area_t ind;
    lv_obj_get_content_coords(obj, &ind);
    int32_t range = bar->max_value - bar->min_value;
    int32_t w = lv_area_get_width(&ind);
    // The 64-bit product avoids overflow; width 200, range 0..100 and value 25 give 50 px. An
    // empty or inverted range draws nothing.
    int32_t ind_w = range > 0 ? (int32_t)((int64_t)w * (bar->cur_value - bar->min_value) / range) : 0;
    if(ind_w <= 0) return;
    // Areas are inclusive, so 50 px end at x1 + 49.
    ind.x2 = ind.x1 + ind_w - 1;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    // Fills the descriptor from the styles of the indicator part.
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    lv_draw_rect(lv_event_get_layer(e), &dsc, &ind);
}

void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t) {
    lv_bar_t* bar = (lv_bar_t*)obj;
    value = LV_CLAMP(bar->min_value, value, bar->max_value);
    // Nothing is redrawn when the clamped value is unchanged.
    if(value == bar->cur_value) return;
    bar->cur_value = value;
    lv_obj_invalidate(obj);
}

void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->min_value = min;
    bar->max_value = max;
    // With min above max, LV_CLAMP yields min; the draw code then sees a negative range and skips
    // the indicator.
    bar->cur_value = LV_CLAMP(min, bar->cur_value, max);
    lv_obj_invalidate(obj);
}

int32_t lv_bar_get_value(const lv_obj_t* obj) { return ((const lv_bar_t*)obj)->cur_value; }
int32_t lv_bar_get_min_value(const lv_obj_t* obj) { return ((const lv_bar_t*)obj)->min_value; }
int32_t lv_bar_get_max_value(const lv_obj_t* obj) { return ((const lv_bar_t*)obj)->max_value; }
