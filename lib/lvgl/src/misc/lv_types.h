/*
 * Defines the small value types every module shares. The main rule lives in the coordinate macros.
 * An int32 coordinate carries a two-bit type tag in bits 29 and 30, so one value can be a pixel
 * count, a percentage or the size-to-content marker. The remaining declarations are enums, plain
 * structs and forward-declared handles that other modules build on.
 */
#pragma once
// Basic types shared by every part of the library: results, coordinates, areas, colours, opacity.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "../../lv_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_RESULT_INVALID = 0, // the object was deleted or the operation failed
    LV_RESULT_OK = 1,
} lv_result_t;

typedef uint8_t lv_opa_t;
// Each step is the percentage of 255 rounded down; for example, 30% is 76.5, stored as 76.
enum {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};
#define LV_OPA_MIN 2
#define LV_OPA_MAX 253

// Coordinates are plain pixels unless the "special" bit is set: then they are a percentage or
// size-to-content.
#define LV_COORD_TYPE_SHIFT (29U)
#define LV_COORD_TYPE_MASK (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_PX (0 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_SPEC (1 << LV_COORD_TYPE_SHIFT)
// Negative pixel values have both tag bits set in two's complement (-1 masks to 3 << 29), so they
// count as pixels too.
#define LV_COORD_TYPE_PX_NEG (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_IS_PX(x) ((((x) & LV_COORD_TYPE_MASK) == LV_COORD_TYPE_PX) || (((x) & LV_COORD_TYPE_MASK) == LV_COORD_TYPE_PX_NEG))
#define LV_COORD_IS_SPEC(x) (((x) & LV_COORD_TYPE_MASK) == LV_COORD_TYPE_SPEC)
#define LV_COORD_SET_SPEC(x) ((x) | LV_COORD_TYPE_SPEC)
#define LV_COORD_PLAIN(x) ((x) & ~LV_COORD_TYPE_MASK)
// 2^29 - 1 = 536870911, the largest value that fits below the tag bits.
#define LV_COORD_MAX ((1 << LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
// Tagged special with the maximum plain value, which LV_COORD_IS_PCT rejects because percentages
// stop at LV_PCT_STORED_MAX.
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(LV_COORD_MAX)
#define LV_PCT_STORED_MAX (LV_COORD_MAX - 1)
// Half of the stored range. Plain values up to it are non-negative percentages, and values above
// it are negative ones.
#define LV_PCT_POS_MAX (LV_PCT_STORED_MAX / 2)
// Clamps to ±LV_PCT_POS_MAX and stores negatives as LV_PCT_POS_MAX - x. LV_PCT(50) stores 50, and
// LV_PCT(-10) stores LV_PCT_POS_MAX + 10; both get the special tag.
#define LV_PCT(x) (LV_COORD_SET_SPEC(((x) < 0 ? (LV_PCT_POS_MAX - ((x) < -LV_PCT_POS_MAX ? -LV_PCT_POS_MAX : (x))) : ((x) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX : (x)))))
#define LV_COORD_IS_PCT(x) ((LV_COORD_IS_SPEC(x) && LV_COORD_PLAIN(x) <= LV_PCT_STORED_MAX))
// Reverses the encoding, so a plain value of LV_PCT_POS_MAX + 10 yields -10.
#define LV_COORD_GET_PCT(x) (LV_COORD_PLAIN(x) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX - LV_COORD_PLAIN(x) : LV_COORD_PLAIN(x))

// These macros evaluate their arguments more than once, so an argument with side effects can run
// twice.
#define LV_MIN(a, b) ((a) < (b) ? (a) : (b))
#define LV_MAX(a, b) ((a) > (b) ? (a) : (b))
#define LV_ABS(x) ((x) > 0 ? (x) : (-(x)))
// If min is greater than max, the result is min.
#define LV_CLAMP(min, val, max) (LV_MAX(min, (LV_MIN(val, max))))
#define LV_UNUSED(x) ((void)x)

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

// Inclusive corners.
typedef struct {
    // Since corners are inclusive, width is x2 - x1 + 1 and x1 == x2 is one pixel wide.
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

typedef enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
} lv_align_t;

typedef enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = (1 << 0),
    LV_DIR_RIGHT = (1 << 1),
    LV_DIR_TOP = (1 << 2),
    LV_DIR_BOTTOM = (1 << 3),
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
} lv_dir_t;

typedef enum {
    LV_ANIM_OFF = 0,
    LV_ANIM_ON = 1,
} lv_anim_enable_t;

// Colour in memory order blue, green, red (as in RGB888 frame buffers).
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} lv_color32_t;

typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0,
    LV_COLOR_FORMAT_RAW = 0x01,
    LV_COLOR_FORMAT_RAW_ALPHA = 0x02,
    LV_COLOR_FORMAT_L8 = 0x06,
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    LV_COLOR_FORMAT_A8 = 0x0E,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565 = 0x12,
} lv_color_format_t;

typedef enum {
    LV_BLEND_MODE_NORMAL = 0,
    LV_BLEND_MODE_ADDITIVE,
    LV_BLEND_MODE_SUBTRACTIVE,
    LV_BLEND_MODE_MULTIPLY,
    LV_BLEND_MODE_DIFFERENCE,
} lv_blend_mode_t;

typedef enum {
    LV_GRAD_DIR_NONE = 0,
    LV_GRAD_DIR_VER,
    LV_GRAD_DIR_HOR,
} lv_grad_dir_t;

typedef enum {
    LV_TEXT_ALIGN_AUTO = 0,
    LV_TEXT_ALIGN_LEFT,
    LV_TEXT_ALIGN_CENTER,
    LV_TEXT_ALIGN_RIGHT,
} lv_text_align_t;

// Forward declarations let headers pass these pointers around without including each other;
// _lv_timer_t, for one, is completed in lv_timer.h.
typedef struct _lv_obj_t lv_obj_t;
typedef struct _lv_obj_class_t lv_obj_class_t;
typedef struct _lv_display_t lv_display_t;
typedef struct _lv_theme_t lv_theme_t;
typedef struct _lv_font_t lv_font_t;
typedef struct _lv_group_t lv_group_t;
typedef struct _lv_timer_t lv_timer_t;
typedef struct _lv_anim_t lv_anim_t;
typedef struct _lv_event_t lv_event_t;
typedef struct _lv_layer_t lv_layer_t;

#ifdef __cplusplus
}
#endif
