/*
 * Declares StatusView, the LVGL classes for it and its three children, and functions to create,
 * delete and fill it.
 */
#pragma once
// StatusView: an icon, a header and a line of additional text, placed by the display's theme.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

// The Widget base comes first, so the casts between StatusView, Widget and lv_obj_t hold.
typedef struct {
    Widget base;
    lv_obj_t* icon;
    lv_obj_t* header;
    lv_obj_t* additional_text;
} StatusView;

extern const lv_obj_class_t status_view_lvgl_class;
extern const lv_obj_class_t status_view_icon_lvgl_class;
extern const lv_obj_class_t status_view_header_lvgl_class;
extern const lv_obj_class_t status_view_additional_text_lvgl_class;

StatusView* status_view_alloc(Widget* parent);
void status_view_free(StatusView* instance);
Widget* status_view_get_base(StatusView* instance);
void status_view_set_icon(StatusView* instance, const char* file_path);
void status_view_set_header(StatusView* instance, const char* text);
void status_view_set_additional_text(StatusView* instance, const char* text);

#ifdef __cplusplus
}
#endif
