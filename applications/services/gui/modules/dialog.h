#pragma once
// Dialog: a text and two options; Up/Left and Down/Right move between the options and Ok answers
// with the focused option's index (0 or 1).
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*DialogCallback)(uint8_t option_index, void* context);

typedef struct {
    Widget base;
    lv_obj_t* text;
    lv_obj_t* options_cont;
    lv_group_t* options_group;
    DialogCallback callback;
    void* context;
} Dialog;

typedef struct {
    lv_obj_t base;
    lv_obj_t* label;
    lv_obj_t* arrow;
    uint8_t index;
} DialogOption;

#define DIALOG_OPTION_COUNT 2

extern const lv_obj_class_t dialog_lvgl_class;
extern const lv_obj_class_t dialog_text_lvgl_class;
extern const lv_obj_class_t dialog_option_lvgl_class;
extern const lv_obj_class_t dialog_cursor_lvgl_class;

Dialog* dialog_alloc(Widget* parent);
void dialog_free(Dialog* instance);
Widget* dialog_get_base(Dialog* instance);
void dialog_set_text(Dialog* instance, const char* text);
// A null text hides that option (the focus then stays on the other one).
void dialog_set_options(Dialog* instance, const char* text_0, const char* text_1);
// Text colours of option 0 and option 1 (alpha is the opacity).
void dialog_set_option_colors(Dialog* instance, Color color_0, Color color_1);
void dialog_set_calback(Dialog* instance, DialogCallback callback, void* context);

#ifdef __cplusplus
}
#endif
