/*
 * Builds a full-size status widget whose constructor creates three children in order: an icon
 * image, a header label and an additional-text label. Their placement comes from the theme, not
 * from this code. Each setter changes the content of one child only.
 */
#include "status_view.h"

#include "widget_i.h"

WIDGET_CLASS(status_view_icon_lvgl_class, "status-view-icon", &lv_image_class, WIDGET_CONTENT, WIDGET_CONTENT,
             lv_image_t, nullptr, nullptr, nullptr);
WIDGET_CLASS(status_view_header_lvgl_class, "status-view-header", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT,
             lv_label_t, nullptr, nullptr, nullptr);
WIDGET_CLASS(status_view_additional_text_lvgl_class, "status-view-additional-text", &lv_label_class, WIDGET_CONTENT,
             WIDGET_CONTENT, lv_label_t, nullptr, nullptr, nullptr);

static void status_view_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    StatusView* view = (StatusView*)obj;
    view->icon = widget_create_obj(&status_view_icon_lvgl_class, obj);
    view->header = widget_create_obj(&status_view_header_lvgl_class, obj);
    // Both labels start empty, so they show no text until a setter is called.
    lv_label_set_text(view->header, "");
    view->additional_text = widget_create_obj(&status_view_additional_text_lvgl_class, obj);
    lv_label_set_text(view->additional_text, "");
}

WIDGET_CLASS(status_view_lvgl_class, "widget-status-view", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL, StatusView,
             status_view_constructor, nullptr, nullptr);

StatusView* status_view_alloc(Widget* parent) {
    tavo_check(parent);
    return (StatusView*)widget_create_obj(&status_view_lvgl_class, &parent->base);
}

void status_view_free(StatusView* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* status_view_get_base(StatusView* instance) {
    tavo_check(instance);
    return &instance->base;
}

void status_view_set_icon(StatusView* instance, const char* file_path) {
    tavo_check(instance && file_path);
    // A null path fails the check rather than clearing the icon.
    lv_image_set_src(instance->icon, file_path);
}

void status_view_set_header(StatusView* instance, const char* text) {
    tavo_check(instance && text);
    // lv_label_set_text keeps its own copy of the text, so the caller's buffer can be reused
    // afterwards.
    lv_label_set_text(instance->header, text);
}

void status_view_set_additional_text(StatusView* instance, const char* text) {
    tavo_check(instance && text);
    lv_label_set_text(instance->additional_text, text);
}
