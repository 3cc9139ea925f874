// The front display's theme: dim grey text on black, white for what has the focus, a green
// gradient for progress.
#include "lv_addons_fonts.h"
#include "lv_themes.h"
#include "my_theme.h"

namespace {

// Shared styles come first, with 0x666666 as the plain text colour, then the front display's
// values.
void init_styles(my_theme_styles_t* s, const lv_theme_t* th) {
    my_theme_init_shared_styles(s, th, lv_color_hex(0x666666));

    lv_style_set_text_opa(&s->disabled, LV_OPA_50);
    lv_style_set_image_opa(&s->disabled, LV_OPA_50);

    // Here transparent also hides images, which the shared version leaves visible; menu icons
    // disappear through it until they are focused.
    lv_style_set_image_opa(&s->transparent, LV_OPA_TRANSP);

    // apply still adds the scrollbar style, but at zero width it draws nothing.
    lv_style_set_width(&s->scrollbar, 0);

    lv_style_set_pad_all(&s->menu_item, 0);

    lv_style_set_image_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_set_max_width(&s->menu_sublabel, 26);

    lv_style_set_pad_left(&s->menu_arrow, 1);

    lv_style_set_pad_row(&s->submenu, 1);

    lv_style_set_pad_left(&s->submenu_cursor, 2);
    lv_style_set_pad_right(&s->submenu_cursor, 1);

    // Dialogs lay out in one row: the text takes half the width, and the options are spread from
    // edge to edge with equal gaps, centred vertically.
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_SPACE_BETWEEN);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_CENTER);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_CENTER);

    lv_style_set_width(&s->dialog_text, LV_PCT(50));

    lv_style_set_pad_column(&s->var_item_editor, 2);

    lv_style_set_pad_row(&s->timer_label, 1);
    lv_style_set_text_color(&s->timer_label, lv_color_white());

    lv_style_set_margin_right(&s->margin_right, 2);

    lv_style_set_pad_column(&s->title_card, 2);
    lv_style_set_text_font(&s->title_card, &lv_font_ark_regular_10);

    lv_style_set_pad_all(&s->slider_view, 1);

    lv_style_set_align(&s->slider_view_image, LV_ALIGN_LEFT_MID);
    lv_style_set_translate_x(&s->slider_view_image, 1);
    lv_style_set_translate_y(&s->slider_view_image, -1);

    lv_style_set_pad_column(&s->slider_view_text_container, 3);
    lv_style_set_align(&s->slider_view_text_container, LV_ALIGN_RIGHT_MID);
    lv_style_set_translate_x(&s->slider_view_text_container, -1);
    lv_style_set_text_font(&s->slider_view_text_container, &lv_font_ark_regular_10);

    // The track is solid 0x333333, and the fill runs a left-to-right gradient from 0x104224 to
    // 0x16A34A.
    lv_style_set_bg_opa(&s->progress_bar, LV_OPA_COVER);
    lv_style_set_bg_color(&s->progress_bar, lv_color_hex(0x333333));

    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_hex(0x104224));
    lv_style_set_bg_grad_color(&s->progress_bar_fill, lv_color_hex(0x16A34A));
    lv_style_set_bg_grad_dir(&s->progress_bar_fill, LV_GRAD_DIR_HOR);

    // Status view children line up at the left middle, and the header and additional text start 10
    // px in.
    lv_style_set_align(&s->status_view_icon, LV_ALIGN_LEFT_MID);

    lv_style_set_align(&s->status_view_header, LV_ALIGN_LEFT_MID);
    lv_style_set_x(&s->status_view_header, 10);

    lv_style_set_align(&s->status_view_additional_text, LV_ALIGN_LEFT_MID);
    lv_style_set_x(&s->status_view_additional_text, 10);
}

// Shared rules run first, then the first matching exact class name. In this theme, focus turns
// text white instead of inverting the row.
void apply(lv_theme_t* th, lv_obj_t* obj) {
    my_theme_styles_t* s = &((my_theme_t*)th)->styles;
    auto is = [obj](const char* name) { return my_theme_class_is(obj, name); };
    auto add = [obj](lv_style_t* style, lv_style_selector_t selector) { lv_obj_add_style(obj, style, selector); };

    if(my_theme_apply_shared(s, obj)) return;
    if(is("widget")) {
        add(&s->normal, kMain);
    } else if(is("widget-label")) {
        add(&s->focused, kMain);
    } else if(is("widget-menu")) {
        // Menus get no styles of their own; vertical scrolling snaps the child nearest the centre
        // to the middle.
        lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
    } else if(is("menu-item")) {
        add(&s->normal, kMain);
        add(&s->menu_item, kMain);
        add(&s->focused, kFocused);
    } else if(is("menu-icon")) {
        // The icon has image and text opacity 0 by default and is fully opaque only when focused.
        // Its 2 px right margin is added under both selectors.
        add(&s->menu_icon, kFocused);
        add(&s->transparent, kMain);
        add(&s->margin_right, kMain);
        add(&s->margin_right, kFocused);
    } else if(is("menu-sublabel")) {
        // The sublabel, like the arrow below, stays invisible until focused and then shows in
        // white.
        add(&s->menu_sublabel, kMain);
        add(&s->transparent, kMain);
        add(&s->focused, kFocused);
    } else if(is("menu-arrow")) {
        add(&s->menu_arrow, kMain);
        add(&s->transparent, kMain);
        add(&s->focused, kFocused);
    } else if(is("widget-submenu")) {
        lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
        add(&s->normal, kMain);
        add(&s->submenu, kMain);
        add(&s->scrollbar, kScrollbar);
    } else if(is("submenu-item")) {
        // Submenu rows only add white text on focus; their plain text look is inherited from the
        // submenu's normal style.
        add(&s->focused, kFocused);
    } else if(is("submenu-cursor") || is("dialog-cursor")) {
        add(&s->transparent, kMain);
        add(&s->focused, kFocused);
        add(&s->submenu_cursor, kMain);
    } else if(is("widget-var-item-list")) {
        lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
        add(&s->normal, kMain);
        add(&s->scrollbar, kScrollbar);
    } else if(is("var-item") || is("dialog-option")) {
        add(&s->normal, kMain);
        add(&s->focused, kFocused);
    } else if(is("var-item-editor")) {
        add(&s->normal, kMain);
        add(&s->focused, kEdited);
        add(&s->var_item_editor, kMain);
    } else if(is("var-item-cursor")) {
        // The cursor is hidden by default. It shows white when focused and in the plain grey when
        // edited.
        add(&s->transparent, kMain);
        add(&s->normal, kEdited);
        add(&s->focused, kFocused);
        add(&s->submenu_cursor, kMain);
    } else if(is("var-item-arrow")) {
        // The arrow gets plain grey text only while disabled; otherwise it keeps inherited text
        // styles.
        add(&s->normal, kDisabled);
    } else if(is("widget-dialog")) {
        add(&s->normal, kMain);
        add(&s->dialog, kMain);
    } else if(is("dialog-text")) {
        // Dialog text wraps within its half-width column instead of scrolling, in white.
        my_theme_set_label_long_mode(obj, LV_LABEL_LONG_WRAP);
        add(&s->focused, kMain);
        add(&s->dialog_text, kMain);
    } else if(is("widget-title-card") || is("widget-anim-title-card")) {
        add(&s->title_card, kMain);
    }
}

} // namespace

// Here tiny_6 is the small font and tiny5_8 the normal font, which the normal style and so all
// plain text take.
extern "C" lv_theme_t* lv_theme_front_alloc(lv_display_t* disp) {
    my_theme_t* theme =
        my_theme_alloc(disp, apply, &lv_font_tiny_6, &lv_font_tiny5_8, &lv_font_ark_numerals_regular_10);
    init_styles(&theme->styles, &theme->base);
    return &theme->base;
}
