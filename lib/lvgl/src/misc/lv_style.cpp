/*
 * Stores a style as an unsorted array of property and value pairs that grows by one for each new
 * property; setters, getters and removal scan it linearly. The typed setters are generated from
 * LV_STYLE_PROP_LIST, an X-macro whose entries give a name, ID, value type, union member and
 * inherit flag. Shorthands such as pad_all write one value to several properties. Defaults and
 * inheritance are answered per property ID without touching any style.
 */
#include "lv_style.h"

#include "../font/lv_font.h"
#include "lv_mem.h"

void lv_style_init(lv_style_t* style) { lv_memzero(style, sizeof(*style)); }

void lv_style_reset(lv_style_t* style) {
    // Frees the array and zeroes the style, leaving it ready for reuse.
    lv_free(style->props);
    lv_style_init(style);
}

void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    // Setting an existing property overwrites it, so each ID appears at most once.
    for(uint16_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i].prop == prop) {
            style->props[i].value = value;
            return;
        }
    }
    // Grows by one entry per new property; realloc may move the array.
    style->props = (lv_style_const_prop_t*)lv_realloc(style->props, sizeof(lv_style_const_prop_t) * (style->prop_cnt + 1u));
    style->props[style->prop_cnt].prop = prop;
    style->props[style->prop_cnt].value = value;
    style->prop_cnt++;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop) {
    for(uint16_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i].prop == prop) {
            // Shifts the later entries down to keep their order; the allocation keeps its size.
            for(uint16_t j = i; j + 1 < style->prop_cnt; j++) style->props[j] = style->props[j + 1];
            style->prop_cnt--;
            return true;
        }
    }
    return false;
}

lv_result_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value) {
    for(uint16_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i].prop == prop) {
            *value = style->props[i].value;
            return LV_RESULT_OK;
        }
    }
    // value is left unchanged when the property is absent.
    return LV_RESULT_INVALID;
}

bool lv_style_is_empty(const lv_style_t* style) { return style->prop_cnt == 0; }

bool lv_style_prop_is_inherited(lv_style_prop_t prop) {
    switch(prop) {
// Each list entry becomes a case that returns its inherit flag; IDs outside the list are not
// inherited.
#define LV_STYLE_X_INHERIT(name, ID, type, member, inherit) \
    case LV_STYLE_##ID: return inherit;
        LV_STYLE_PROP_LIST(LV_STYLE_X_INHERIT)
#undef LV_STYLE_X_INHERIT
        default: return false;
    }
}

lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop) {
    lv_style_value_t v;
    // Properties not listed default to zero or null.
    v.num = 0;
    switch(prop) {
        case LV_STYLE_MAX_WIDTH:
        case LV_STYLE_MAX_HEIGHT: v.num = LV_COORD_MAX; break;
        case LV_STYLE_BG_COLOR: v.color = lv_color_white(); break;
        case LV_STYLE_BG_GRAD_COLOR:
        case LV_STYLE_BORDER_COLOR:
        case LV_STYLE_IMAGE_RECOLOR:
        case LV_STYLE_TEXT_COLOR: v.color = lv_color_black(); break;
        case LV_STYLE_BG_GRAD_STOP: v.num = 255; break;
        case LV_STYLE_BORDER_OPA:
        case LV_STYLE_IMAGE_OPA:
        case LV_STYLE_TEXT_OPA:
        case LV_STYLE_OPA: v.num = LV_OPA_COVER; break;
        case LV_STYLE_TEXT_FONT: v.ptr = LV_FONT_DEFAULT; break;
        default: break;
    }
    return v;
}

// Each generated setter zeroes num before writing its own member, so a narrower union member
// leaves no stale bytes, then stores the value through lv_style_set_prop.
#define LV_STYLE_X_SETTER(name, ID, type, member, inherit)    \
    void lv_style_set_##name(lv_style_t* style, type value) { \
        lv_style_value_t v;                                    \
        v.num = 0;                                             \
        v.member = value;                                      \
        lv_style_set_prop(style, LV_STYLE_##ID, v);            \
    }
LV_STYLE_PROP_LIST(LV_STYLE_X_SETTER)
#undef LV_STYLE_X_SETTER

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height) {
    lv_style_set_width(style, width);
    lv_style_set_height(style, height);
}
// A shorthand writes its one value to each property it stands for, in the order named.
template <typename... Props> static void set_each(lv_style_t* style, int32_t value, Props... props) {
    lv_style_value_t v;
    v.num = value;
    (lv_style_set_prop(style, props, v), ...);
}

void lv_style_set_pad_all(lv_style_t* style, int32_t value) {
    set_each(style, value, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM);
}
void lv_style_set_pad_hor(lv_style_t* style, int32_t value) { set_each(style, value, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT); }
void lv_style_set_pad_ver(lv_style_t* style, int32_t value) { set_each(style, value, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM); }
void lv_style_set_pad_gap(lv_style_t* style, int32_t value) { set_each(style, value, LV_STYLE_PAD_ROW, LV_STYLE_PAD_COLUMN); }
void lv_style_set_margin_all(lv_style_t* style, int32_t value) {
    set_each(style, value, LV_STYLE_MARGIN_LEFT, LV_STYLE_MARGIN_RIGHT, LV_STYLE_MARGIN_TOP, LV_STYLE_MARGIN_BOTTOM);
}
void lv_style_set_margin_hor(lv_style_t* style, int32_t value) {
    set_each(style, value, LV_STYLE_MARGIN_LEFT, LV_STYLE_MARGIN_RIGHT);
}
void lv_style_set_margin_ver(lv_style_t* style, int32_t value) {
    set_each(style, value, LV_STYLE_MARGIN_TOP, LV_STYLE_MARGIN_BOTTOM);
}
