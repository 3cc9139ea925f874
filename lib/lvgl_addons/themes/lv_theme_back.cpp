// The back display's theme: light grey text on black, white for what has the focus, inverted
// (black on white) list items when focused.
#include "lv_addons_fonts.h"
#include "lv_themes.h"
#include "my_theme.h"

namespace {

// Shared styles come first, with 0xAAAAAA as the plain text colour, then the back display's own
// values. my_theme_alloc must already have run lv_style_init on every style and set th's fonts,
// because normal reads th->font_normal and menu_arrow reads th->font_small.
void init_styles(my_theme_styles_t* s, const lv_theme_t* th) {
    my_theme_init_shared_styles(s, th, lv_color_hex(0xAAAAAA));

    lv_style_set_text_opa(&s->disabled, LV_OPA_COVER);
    lv_style_set_text_color(&s->disabled, lv_color_hex(0x444444));

    // This is the focus look of list rows: a white fill with black text and a black image
    // recolour. The recolour only shows where another style sets a recolour opacity, as menu_icon
    // does, so a focused menu icon turns from grey to black.
    lv_style_set_bg_opa(&s->inverted, LV_OPA_COVER);
    lv_style_set_bg_color(&s->inverted, lv_color_white());
    lv_style_set_text_opa(&s->inverted, LV_OPA_COVER);
    lv_style_set_text_color(&s->inverted, lv_color_black());
    lv_style_set_image_recolor(&s->inverted, lv_color_black());


    // The scrollbar is a 3 px wide bar, and the shared scrollbar style supplies its white fill.
    lv_style_set_width(&s->scrollbar, 3);

    lv_style_set_pad_left(&s->menu, 2);
    lv_style_set_pad_top(&s->menu, 2);
    lv_style_set_pad_right(&s->menu, 8);
    lv_style_set_pad_row(&s->menu, 2);

    lv_style_set_pad_hor(&s->menu_item, 3);
    lv_style_set_pad_top(&s->menu_item, 2);
    lv_style_set_pad_bottom(&s->menu_item, 1);
    lv_style_set_radius(&s->menu_item, 4);
    lv_style_set_flex_cross_place(&s->menu_item, LV_FLEX_ALIGN_CENTER);

    // Icons are fully tinted with the same grey as plain text. In the focused state, inverted
    // replaces the tint colour with black while this opacity stays.
    lv_style_set_margin_right(&s->menu_icon, 6);
    lv_style_set_image_recolor(&s->menu_icon, lv_color_hex(0xAAAAAA));
    lv_style_set_image_recolor_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_set_pad_top(&s->menu_arrow, 1);
    lv_style_set_pad_left(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, th->font_small);

    // Submenu rows and variable rows share one box: 3 px at the sides, 2 px at the top, 1 px at
    // the bottom, 3 px between children and 4 px corners.
    lv_style_t* items[] = {&s->submenu_item, &s->var_item};
    for(lv_style_t* item : items) {
        lv_style_set_pad_hor(item, 3);
        lv_style_set_pad_top(item, 2);
        lv_style_set_pad_bottom(item, 1);
        lv_style_set_pad_column(item, 3);
        lv_style_set_radius(item, 4);
    }

    // This collapses the cursor to zero width, and the -3 px margin takes 3 px more from the row.
    // dialog-cursor overrides both only in the focused state (content width, 0 margin), so a
    // dialog cursor shows only while it is focused.
    lv_style_set_width(&s->submenu_cursor, 0);
    lv_style_set_margin_right(&s->submenu_cursor, -3);

    // The negative margins equal var_item's padding (3 px sides, 2 px top, 1 px bottom). apply
    // also gives the editor that padding, so the padding adds no room around the editor in its
    // parent's layout.
    lv_style_set_pad_column(&s->var_item_editor, 4);
    lv_style_set_margin_hor(&s->var_item_editor, -3);
    lv_style_set_margin_top(&s->var_item_editor, -2);
    lv_style_set_margin_bottom(&s->var_item_editor, -1);

    // Dialogs stack their text and options top to bottom, packed to the start, 2 px apart and 2 px
    // in from the left, top and right.
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_COLUMN);
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_pad_left(&s->dialog, 2);
    lv_style_set_pad_top(&s->dialog, 2);
    lv_style_set_pad_right(&s->dialog, 2);
    lv_style_set_pad_row(&s->dialog, 2);

    // Dialog text spans the full dialog width in white. apply gives it the scrolling long mode, so
    // a line too long for that width scrolls instead of wrapping.
    lv_style_set_width(&s->dialog_text, LV_PCT(100));
    lv_style_set_text_color(&s->dialog_text, lv_color_white());

    lv_style_set_width(&s->dialog_option, LV_PCT(100));

    lv_style_set_width(&s->dialog_cursor, LV_SIZE_CONTENT);
    lv_style_set_margin_right(&s->dialog_cursor, 0);

    lv_style_set_bg_opa(&s->timer_card, LV_OPA_COVER);
    lv_style_set_bg_color(&s->timer_card, lv_color_white());
    lv_style_set_pad_ver(&s->timer_card, 4);
    lv_style_set_radius(&s->timer_card, 4);

    lv_style_set_pad_column(&s->title_card, 6);
    lv_style_set_text_font(&s->title_card, &lv_font_ark_regular_20);

    lv_style_set_translate_y(&s->title_card_label, 2);

    lv_style_set_margin_right(&s->slider_view, 4);
    lv_style_set_pad_row(&s->slider_view, 6);
    lv_style_set_layout(&s->slider_view, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->slider_view, LV_FLEX_FLOW_COLUMN_REVERSE);
    lv_style_set_flex_main_place(&s->slider_view, LV_FLEX_ALIGN_START);
    lv_style_set_flex_cross_place(&s->slider_view, LV_FLEX_ALIGN_CENTER);

    lv_style_set_margin_hor(&s->slider_view_bar, 4);
    lv_style_set_margin_top(&s->slider_view_bar, -2);
    lv_style_set_radius(&s->slider_view_bar, 4);
    lv_style_set_height(&s->slider_view_bar, 12);
    lv_style_set_bg_opa(&s->slider_view_bar, LV_OPA_COVER);
    lv_style_set_bg_color(&s->slider_view_bar, lv_color_hex(0x444444));

    lv_style_set_pad_column(&s->slider_view_text_container, 3);
    lv_style_set_text_font(&s->slider_view_text_container, th->font_normal);

    // The track keeps the default background colour, white, at one fifth.
    lv_style_set_bg_opa(&s->progress_bar, LV_OPA_20);
    lv_style_set_radius(&s->progress_bar, 3);

    // The filled part is solid white over the translucent track, with the same 3 px corners; the
    // shared rules apply both styles by class name.
    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_white());
    lv_style_set_radius(&s->progress_bar_fill, 3);

    // The QR code sits on a white card with 4 px on every side, against the black screen.
    lv_style_set_radius(&s->qr_code_card, 4);
    lv_style_set_pad_all(&s->qr_code_card, 4);
    lv_style_set_bg_opa(&s->qr_code_card, LV_OPA_COVER);
    lv_style_set_bg_color(&s->qr_code_card, lv_color_white());

    // All three status view children are centred and spread vertically: the icon 15 px above the
    // centre, the header 2 px below and the additional text 15 px below.
    lv_style_set_align(&s->status_view_icon, LV_ALIGN_CENTER);
    lv_style_set_y(&s->status_view_icon, -15);

    lv_style_set_align(&s->status_view_header, LV_ALIGN_CENTER);
    lv_style_set_y(&s->status_view_header, 2);

    lv_style_set_align(&s->status_view_additional_text, LV_ALIGN_CENTER);
    lv_style_set_y(&s->status_view_additional_text, 15);
}

// LVGL calls this for each new object. The cast holds because base is the first member of
// my_theme_t and the theme came from my_theme_alloc. Shared rules win outright; otherwise the
// first exact class name that matches picks the styles, and an unknown class gets none. A
// later-added style outranks an earlier one with the same selector, and a state selector outranks
// kMain while the object is in that state.
void apply(lv_theme_t* th, lv_obj_t* obj) {
    my_theme_styles_t* s = &((my_theme_t*)th)->styles;
    auto is = [obj](const char* name) { return my_theme_class_is(obj, name); };
    auto add = [obj](lv_style_t* style, lv_style_selector_t selector) { lv_obj_add_style(obj, style, selector); };

    if(my_theme_apply_shared(s, obj)) return;
    if(is("widget")) {
        add(&s->normal, kMain);
        add(&s->scrollbar, kScrollbar);
    } else if(is("widget-label")) {
        // Standalone labels use the white focused text as their normal look.
        add(&s->focused, kMain);
        add(&s->scrollbar, kScrollbar);
    } else if(is("widget-menu") || is("widget-submenu") || is("widget-var-item-list")) {
        add(&s->menu, kMain);
        add(&s->scrollbar, kScrollbar);
    } else if(is("menu-item")) {
        add(&s->normal, kMain);
        add(&s->inverted, kFocused);
        add(&s->menu_item, kMain);
    } else if(is("menu-icon")) {
        add(&s->menu_icon, kMain);
        add(&s->inverted, kFocused);
    } else if(is("menu-sublabel")) {
        add(&s->transparent, kMain);
        add(&s->inverted, kFocused);
    } else if(is("menu-arrow")) {
        // transparent sets text opacity 0 in the default state, and inverted restores it on focus.
        // So only a focused row shows its arrow, black on white.
        add(&s->menu_arrow, kMain);
        add(&s->transparent, kMain);
        add(&s->inverted, kFocused);
    } else if(is("submenu-item")) {
        add(&s->normal, kMain);
        add(&s->inverted, kFocused);
        add(&s->submenu_item, kMain);
    } else if(is("submenu-cursor") || is("var-item-cursor")) {
        add(&s->submenu_cursor, kMain);
    } else if(is("var-item")) {
        add(&s->normal, kMain);
        add(&s->inverted, kFocused);
        add(&s->var_item, kMain);
    } else if(is("var-item-editor")) {
        add(&s->var_item, kMain);
        add(&s->var_item_editor, kMain);
        add(&s->inverted, kEdited);
    } else if(is("var-item-arrow")) {
        // While disabled, the arrow takes normal's grey and font_normal. menu_arrow is added again
        // under kDisabled after normal, so font_small wins in that state too.
        add(&s->normal, kDisabled);
        add(&s->menu_arrow, kMain);
        add(&s->menu_arrow, kDisabled);
    } else if(is("widget-dialog")) {
        add(&s->dialog, kMain);
    } else if(is("dialog-text")) {
        my_theme_set_label_long_mode(obj, LV_LABEL_LONG_SCROLL);
        add(&s->normal, kMain);
        add(&s->dialog_text, kMain);
    } else if(is("dialog-option")) {
        add(&s->normal, kMain);
        add(&s->inverted, kFocused);
        add(&s->submenu_item, kMain);
        add(&s->dialog_option, kMain);
    } else if(is("dialog-cursor")) {
        add(&s->submenu_cursor, kMain);
        add(&s->inverted, kFocused);
        add(&s->dialog_cursor, kFocused);
    } else if(is("widget-title-card")) {
        add(&s->title_card, kMain);
    } else if(is("title-card-label")) {
        add(&s->title_card_label, kMain);
    } else if(is("widget-qr_code")) {
        add(&s->qr_code_card, kMain);
    }
}

} // namespace

// Styles are filled after allocation because init_styles reads the fonts that my_theme_alloc
// stored in base. apply later casts the returned pointer back to my_theme_t.
extern "C" lv_theme_t* lv_theme_back_alloc(lv_display_t* disp) {
    my_theme_t* theme = my_theme_alloc(disp, apply, &lv_font_tiny5_8, &lv_font_ark_regular_10, &lv_font_ark_regular_10);
    init_styles(&theme->styles, &theme->base);
    return &theme->base;
}
