/*
 * Builds the theme records for both displays and holds what their apply callbacks share. Each
 * display's alloc calls my_theme_alloc, which zeroes the record and initialises every style, and
 * then fills the styles, starting with my_theme_init_shared_styles. For each new object, apply
 * tries my_theme_apply_shared first, then its own exact class names. my_theme_set_label_long_mode
 * defers a label's long mode to a one-shot handler.
 */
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
    // The style block is walked as an array of lv_style_t, so my_theme_styles_t must hold only
    // lv_style_t members.
    lv_style_t* styles = (lv_style_t*)&theme->styles;
    for(size_t i = 0; i < sizeof(my_theme_styles_t) / sizeof(lv_style_t); i++) lv_style_init(&styles[i]);
    return theme;
}

void my_theme_init_shared_styles(my_theme_styles_t* s, const lv_theme_t* th, lv_color_t text_color) {
    lv_style_set_bg_opa(&s->screen, LV_OPA_COVER);
    lv_style_set_bg_color(&s->screen, lv_color_black());

    lv_style_set_text_opa(&s->normal, LV_OPA_COVER);
    lv_style_set_text_color(&s->normal, text_color);
    // This reads th->font_normal, so the theme's fonts must be set before this runs.
    lv_style_set_text_font(&s->normal, th->font_normal);

    lv_style_set_text_opa(&s->focused, LV_OPA_COVER);
    lv_style_set_text_color(&s->focused, lv_color_white());

    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);

    lv_style_set_bg_opa(&s->scrollbar, LV_OPA_COVER);
    lv_style_set_bg_color(&s->scrollbar, lv_color_white());

    lv_style_set_text_color(&s->status_view_header, lv_color_white());
    lv_style_set_text_color(&s->status_view_additional_text, text_color);
}

bool my_theme_apply_shared(my_theme_styles_t* s, lv_obj_t* obj) {
    auto is = [obj](const char* name) { return my_theme_class_is(obj, name); };
    auto add = [obj](lv_style_t* style, lv_style_selector_t selector) { lv_obj_add_style(obj, style, selector); };

    // Order matters here. A parentless object of lv_obj_class would otherwise get normal instead
    // of screen. lv_obj_check_type matches the exact class only, so named widget subclasses fall
    // through to the table.
    if(lv_obj_get_parent(obj) == nullptr) {
        add(&s->screen, kMain);
        add(&s->scrollbar, kScrollbar);
    } else if(lv_obj_check_type(obj, &lv_obj_class)) {
        add(&s->normal, kMain);
        add(&s->scrollbar, kScrollbar);
    } else if(lv_obj_check_type(obj, &lv_bar_class)) {
        add(&s->normal, kMain);
        add(&s->focused, kIndicator);
    } else {
        // Classes that take one style on their main part.
        static const struct {
            const char* name;
            lv_style_t my_theme_styles_t::*style;
        } kMainStyle[] = {
            {"widget-progress-bar", &my_theme_styles_t::progress_bar},
            {"widget-progress-bar-fill", &my_theme_styles_t::progress_bar_fill},
            {"widget-status-view", &my_theme_styles_t::normal},
            {"status-view-icon", &my_theme_styles_t::status_view_icon},
            {"status-view-header", &my_theme_styles_t::status_view_header},
            {"status-view-additional-text", &my_theme_styles_t::status_view_additional_text},
        };
        for(const auto& rule : kMainStyle) {
            if(!is(rule.name)) continue;
            // A pointer-to-member picks the style out of this theme's own block. The first
            // matching name wins and reports the object as handled.
            add(&(s->*rule.style), kMain);
            return true;
        }
        return false;
    }
    return true;
}

bool my_theme_class_is(const lv_obj_t* obj, const char* name) {
    const char* class_name = lv_obj_get_class(obj)->name;
    // A class without a name never matches.
    return class_name && strcmp(class_name, name) == 0;
}

// The theme runs before the class constructors, and the label constructor sets its own long mode;
// the first style refresh after construction is the earliest moment the theme's mode sticks.
static void apply_long_mode(lv_event_t* e) {
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    void* mode = lv_event_get_user_data(e);
    // The handler removes itself before acting, so the mode is set once. Removal is keyed by this
    // same user data, so other handlers stay on the label.
    lv_obj_remove_event_cb_with_user_data(obj, apply_long_mode, mode);
    lv_label_set_long_mode(obj, (lv_label_long_mode_t)(uintptr_t)mode);
}

// Objects that are neither labels nor derived from lv_label_class are left untouched. The mode
// travels to the handler as an integer inside the user-data pointer.
void my_theme_set_label_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode) {
    if(!lv_obj_has_class(obj, &lv_label_class)) return;
    lv_obj_add_event_cb(obj, apply_long_mode, LV_EVENT_STYLE_CHANGED, (void*)(uintptr_t)mode);
}
