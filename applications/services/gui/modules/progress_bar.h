#pragma once
// ProgressBar: a track with a fill object sized to a percentage.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    Widget base;
    lv_obj_t* bar;
} ProgressBar;

extern const lv_obj_class_t progress_bar_lvgl_class;
extern const lv_obj_class_t progress_bar_fill_lvgl_class;

ProgressBar* progress_bar_alloc(Widget* parent);
void progress_bar_free(ProgressBar* instance);
Widget* progress_bar_get_base(ProgressBar* instance);
// The fill takes `value` per cent of the bar's width.
void progress_bar_set_value(ProgressBar* instance, int32_t value);

#ifdef __cplusplus
}
#endif
