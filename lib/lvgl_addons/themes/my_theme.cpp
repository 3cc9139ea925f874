#include "my_theme.h"

#include <string.h>

my_theme_t* my_theme_alloc(lv_display_t* disp, lv_theme_apply_cb_t apply_cb, const lv_font_t* font_small,
                           const lv_font_t* font_normal, const lv_font_t* font_large) {
    my_theme_t* theme = (my_theme_t*)lv_malloc_zeroed(sizeof(my_theme_t));
    theme->base.disp = disp;
    theme->base.apply_cb = apply_cb;
    theme->base.font_small = font_small;
    theme->base.font_normal = font_normal;
    theme->base.font_large = font_large;
    lv_style_t* styles = (lv_style_t*)&theme->styles;
    for(size_t i = 0; i < sizeof(my_theme_styles_t) / sizeof(lv_style_t); i++) lv_style_init(&styles[i]);
    return theme;
}

bool my_theme_class_is(const lv_obj_t* obj, const char* name) {
    const char* class_name = lv_obj_get_class(obj)->name;
    return class_name && strcmp(class_name, name) == 0;
}

// The theme runs before the class constructors, and the label constructor sets its own long mode;
// the first style refresh after construction is the earliest moment the theme's mode sticks.
static void apply_long_mode(lv_event_t* e) {
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    void* mode = lv_event_get_user_data(e);
    lv_obj_remove_event_cb_with_user_data(obj, apply_long_mode, mode);
    lv_label_set_long_mode(obj, (lv_label_long_mode_t)(uintptr_t)mode);
}

void my_theme_set_label_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode) {
    if(!lv_obj_has_class(obj, &lv_label_class)) return;
    lv_obj_add_event_cb(obj, apply_long_mode, LV_EVENT_STYLE_CHANGED, (void*)(uintptr_t)mode);
}
