/*
 * Declares style storage and the catalogue of style properties. One X-macro list,
 * LV_STYLE_PROP_LIST, is the single source for the property IDs in lv_style_prop_t and for one
 * typed setter per property, so an entry added to the list gets both. A style is a counted array
 * of property/value pairs, and each value is a union whose active member the list names.
 * Inheritance and default values are looked up by property ID.
 */
#pragma once
// Styles: lists of property values, and the property catalogue used by objects and themes.
#include "lv_color.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Holds one property value. Only the member named in the property's list entry is meaningful:
// bg_color uses color, text_font uses ptr and width uses num. Readers must therefore pick the
// member by the property ID.
typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

// Every property: (setter name, ID suffix, C type, value member, inherited by children).
#define LV_STYLE_PROP_LIST(PROP)                                              \
    PROP(width, WIDTH, int32_t, num, false)                                   \
    PROP(min_width, MIN_WIDTH, int32_t, num, false)                           \
    PROP(max_width, MAX_WIDTH, int32_t, num, false)                           \
    PROP(height, HEIGHT, int32_t, num, false)                                 \
    PROP(min_height, MIN_HEIGHT, int32_t, num, false)                         \
    PROP(max_height, MAX_HEIGHT, int32_t, num, false)                         \
    PROP(x, X, int32_t, num, false)                                           \
    PROP(y, Y, int32_t, num, false)                                           \
    PROP(align, ALIGN, lv_align_t, num, false)                                \
    PROP(translate_x, TRANSLATE_X, int32_t, num, false)                       \
    PROP(translate_y, TRANSLATE_Y, int32_t, num, false)                       \
    PROP(pad_top, PAD_TOP, int32_t, num, false)                               \
    PROP(pad_bottom, PAD_BOTTOM, int32_t, num, false)                         \
    PROP(pad_left, PAD_LEFT, int32_t, num, false)                             \
    PROP(pad_right, PAD_RIGHT, int32_t, num, false)                           \
    PROP(pad_row, PAD_ROW, int32_t, num, false)                               \
    PROP(pad_column, PAD_COLUMN, int32_t, num, false)                         \
    PROP(margin_top, MARGIN_TOP, int32_t, num, false)                         \
    PROP(margin_bottom, MARGIN_BOTTOM, int32_t, num, false)                   \
    PROP(margin_left, MARGIN_LEFT, int32_t, num, false)                       \
    PROP(margin_right, MARGIN_RIGHT, int32_t, num, false)                     \
    PROP(bg_color, BG_COLOR, lv_color_t, color, false)                        \
    PROP(bg_opa, BG_OPA, lv_opa_t, num, false)                                \
    PROP(bg_grad_color, BG_GRAD_COLOR, lv_color_t, color, false)              \
    PROP(bg_grad_dir, BG_GRAD_DIR, lv_grad_dir_t, num, false)                 \
    PROP(bg_main_stop, BG_MAIN_STOP, int32_t, num, false)                     \
    PROP(bg_grad_stop, BG_GRAD_STOP, int32_t, num, false)                     \
    PROP(border_color, BORDER_COLOR, lv_color_t, color, false)                \
    PROP(border_opa, BORDER_OPA, lv_opa_t, num, false)                        \
    PROP(border_width, BORDER_WIDTH, int32_t, num, false)                     \
    PROP(image_opa, IMAGE_OPA, lv_opa_t, num, false)                          \
    PROP(image_recolor, IMAGE_RECOLOR, lv_color_t, color, false)              \
    PROP(image_recolor_opa, IMAGE_RECOLOR_OPA, lv_opa_t, num, false)          \
    PROP(text_color, TEXT_COLOR, lv_color_t, color, true)                     \
    PROP(text_opa, TEXT_OPA, lv_opa_t, num, true)                             \
    PROP(text_font, TEXT_FONT, const lv_font_t*, ptr, true)                   \
    PROP(text_letter_space, TEXT_LETTER_SPACE, int32_t, num, true)            \
    PROP(text_line_space, TEXT_LINE_SPACE, int32_t, num, true)                \
    PROP(text_align, TEXT_ALIGN, lv_text_align_t, num, true)                  \
    PROP(radius, RADIUS, int32_t, num, false)                                 \
    PROP(opa, OPA, lv_opa_t, num, false)                                      \
    PROP(blend_mode, BLEND_MODE, lv_blend_mode_t, num, false)                 \
    PROP(anim_duration, ANIM_DURATION, uint32_t, num, false)                  \
    PROP(layout, LAYOUT, uint16_t, num, false)                                \
    PROP(flex_flow, FLEX_FLOW, lv_flex_flow_t, num, false)                    \
    PROP(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t, num, false)       \
    PROP(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t, num, false)     \
    PROP(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t, num, false)     \
    PROP(flex_grow, FLEX_GROW, uint8_t, num, false)

// IDs start at 1 in list order because 0 is LV_STYLE_PROP_INV: WIDTH is 1, MIN_WIDTH is 2, and
// FLEX_GROW, the 49th entry, is 49. Inserting an entry anywhere but the end shifts every later ID.
typedef enum {
    LV_STYLE_PROP_INV = 0,
// Each list entry expands to LV_STYLE_<ID> followed by a comma. The macro is undefined right
// after, so the same name can serve other expansions.
#define LV_STYLE_X_ENUM(name, ID, type, member, inherit) LV_STYLE_##ID,
    LV_STYLE_PROP_LIST(LV_STYLE_X_ENUM)
#undef LV_STYLE_X_ENUM
    LV_STYLE_LAST_BUILT_IN_PROP,
    // Fixed at 0xFF, so built-in IDs must stay below it to remain distinct from it.
    LV_STYLE_PROP_ANY = 0xFF,
} lv_style_prop_t;

// Placement values stored in the flex_main_place, flex_cross_place and flex_track_place
// properties.
typedef enum {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
} lv_flex_align_t;

// Flow flags: bit 0 is column, bit 2 is wrap and bit 3 is reverse. No flow value below uses bit 1.
#define LV_FLEX_COLUMN (1 << 0)
#define LV_FLEX_WRAP (1 << 2)
#define LV_FLEX_REVERSE (1 << 3)
// Each flow is an OR of the flags above; for example, COLUMN_WRAP_REVERSE is 1 | 4 | 8 = 13. A row
// flow is one without the column bit.
typedef enum {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_COLUMN | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE,
} lv_flex_flow_t;

// Values for the layout property, which stores them in its num member as a uint16_t.
enum {
    LV_LAYOUT_NONE = 0,
    LV_LAYOUT_FLEX = 1,
};

// One property/value pair; prop decides which union member of value is active.
typedef struct {
    lv_style_prop_t prop;
    lv_style_value_t value;
} lv_style_const_prop_t;

// props points to prop_cnt pairs. The 16-bit count limits a style to 65535 entries.
typedef struct {
    lv_style_const_prop_t* props;
    uint16_t prop_cnt;
} lv_style_t;

void lv_style_init(lv_style_t* style);
// Frees the property list; the style is empty afterwards.
void lv_style_reset(lv_style_t* style);
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
// LV_RESULT_OK and the value if the style sets the property.
lv_result_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_is_empty(const lv_style_t* style);
// Reads the last column of the list, in which only the six text_* properties are true.
bool lv_style_prop_is_inherited(lv_style_prop_t prop);
// The value an object has when no style sets the property (sizes aside, see lv_obj_get_style_prop).
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);

// Expands to one setter declaration per entry, using the entry's C type, e.g. void
// lv_style_set_text_font(lv_style_t* style, const lv_font_t* value);
#define LV_STYLE_X_SETTER(name, ID, type, member, inherit) void lv_style_set_##name(lv_style_t* style, type value);
LV_STYLE_PROP_LIST(LV_STYLE_X_SETTER)
#undef LV_STYLE_X_SETTER

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_style_set_pad_hor(lv_style_t* style, int32_t value);
void lv_style_set_pad_ver(lv_style_t* style, int32_t value);
void lv_style_set_pad_gap(lv_style_t* style, int32_t value);
void lv_style_set_margin_all(lv_style_t* style, int32_t value);
void lv_style_set_margin_hor(lv_style_t* style, int32_t value);
void lv_style_set_margin_ver(lv_style_t* style, int32_t value);

#ifdef __cplusplus
}
#endif
