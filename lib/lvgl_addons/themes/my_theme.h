#pragma once
// The theme record shared by the back and front themes, and the helpers of their apply callbacks.
#include "lvgl.h"

// Every style either theme defines; each theme initialises the ones it uses, the rest stay empty.
typedef struct {
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t inverted;
    lv_style_t transparent;
    lv_style_t scrollbar;
    lv_style_t menu;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_sublabel;
    lv_style_t menu_arrow;
    lv_style_t submenu;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t dialog;
    lv_style_t dialog_text;
    lv_style_t dialog_option;
    lv_style_t dialog_cursor;
    lv_style_t timer_card;
    lv_style_t timer_label;
    lv_style_t margin_right;
    lv_style_t title_card;
    lv_style_t title_card_label;
    lv_style_t slider_view;
    lv_style_t slider_view_bar;
    lv_style_t slider_view_image;
    lv_style_t slider_view_text_container;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
    lv_style_t qr_code_card;
    lv_style_t status_view_icon;
    lv_style_t status_view_header;
    lv_style_t status_view_additional_text;
} my_theme_styles_t;

// The selectors of the theme tables: a part in the default state, or the main part in a state.
constexpr lv_style_selector_t kMain = (lv_style_selector_t)LV_PART_MAIN | (lv_style_selector_t)LV_STATE_DEFAULT;
constexpr lv_style_selector_t kScrollbar = LV_PART_SCROLLBAR;
constexpr lv_style_selector_t kIndicator = LV_PART_INDICATOR;
constexpr lv_style_selector_t kFocused = (lv_style_selector_t)LV_PART_MAIN | (lv_style_selector_t)LV_STATE_FOCUSED;
constexpr lv_style_selector_t kEdited = (lv_style_selector_t)LV_PART_MAIN | (lv_style_selector_t)LV_STATE_EDITED;
constexpr lv_style_selector_t kDisabled = (lv_style_selector_t)LV_PART_MAIN | (lv_style_selector_t)LV_STATE_DISABLED;

typedef struct {
    lv_theme_t base;
    my_theme_styles_t styles;
} my_theme_t;

// A zeroed theme on `disp` with its fonts and apply callback; the caller initialises the styles.
my_theme_t* my_theme_alloc(lv_display_t* disp, lv_theme_apply_cb_t apply_cb, const lv_font_t* font_small,
                           const lv_font_t* font_normal, const lv_font_t* font_large);
// The styles both themes set alike: the screen, plain, focused and hidden text, the scrollbar's colour
// and the status view's texts. `text_color` is the theme's plain text colour.
void my_theme_init_shared_styles(my_theme_styles_t* s, const lv_theme_t* th, lv_color_t text_color);
// The rules both themes share: screens, plain objects, bars, progress bars and status views. False,
// with nothing added, for any other object.
bool my_theme_apply_shared(my_theme_styles_t* s, lv_obj_t* obj);
// The object's exact class has this `name` (classes of widgets are known by name only).
bool my_theme_class_is(const lv_obj_t* obj, const char* name);
// Gives a label its long mode once its class constructor, which would reset it, has run.
void my_theme_set_label_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode);
