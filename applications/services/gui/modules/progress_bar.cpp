/*
 * Draws a bar as a full-size track with one child fill object, which the track's constructor
 * creates. The fill's width is the percentage last set.
 */
#include "progress_bar.h"

#include "widget_i.h"

WIDGET_CLASS(progress_bar_fill_lvgl_class, "widget-progress-bar-fill", &lv_obj_class, LV_PCT(0), WIDGET_FULL, lv_obj_t,
             nullptr, nullptr, nullptr);

static void progress_bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    ((ProgressBar*)obj)->bar = widget_create_obj(&progress_bar_fill_lvgl_class, obj);
}

WIDGET_CLASS(progress_bar_lvgl_class, "widget-progress-bar", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL, ProgressBar,
             progress_bar_constructor, nullptr, nullptr);

ProgressBar* progress_bar_alloc(Widget* parent) {
    tavo_check(parent);
    return (ProgressBar*)widget_create_obj(&progress_bar_lvgl_class, &parent->base);
}

void progress_bar_free(ProgressBar* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* progress_bar_get_base(ProgressBar* instance) {
    tavo_check(instance);
    return &instance->base;
}

void progress_bar_set_value(ProgressBar* instance, int32_t value) {
    tavo_check(instance);
    // The fill is sized relative to the track. A value of 40 makes it 40% as wide as the track and
    // fully as tall. Before any call it keeps the fill class's zero width.
    lv_obj_set_size(instance->bar, LV_PCT(value), LV_PCT(100));
}
