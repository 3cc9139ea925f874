#pragma once
// Bitmap fonts: the font interface and LVGL's built-in "fmt_txt" glyph table format.
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_FONT_GLYPH_FORMAT_NONE = 0,
    LV_FONT_GLYPH_FORMAT_A1 = 0x01,
    LV_FONT_GLYPH_FORMAT_A2 = 0x02,
    LV_FONT_GLYPH_FORMAT_A4 = 0x04,
    LV_FONT_GLYPH_FORMAT_A8 = 0x08,
} lv_font_glyph_format_t;

enum {
    LV_FONT_SUBPX_NONE = 0,
};

typedef struct {
    const lv_font_t* resolved_font;
    uint16_t adv_w; // advance in pixels
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x;
    int16_t ofs_y; // bottom of the box above the base line
    lv_font_glyph_format_t format; // bits per pixel of the bitmap, packed continuously, MSB first
    uint8_t is_placeholder;
    union {
        uint32_t index;
        const void* src;
    } gid;
} lv_font_glyph_dsc_t;

struct _lv_font_t {
    bool (*get_glyph_dsc)(const lv_font_t* font, lv_font_glyph_dsc_t* dsc, uint32_t letter, uint32_t letter_next);
    const void* (*get_glyph_bitmap)(lv_font_glyph_dsc_t* dsc, void* draw_buf);
    void (*release_glyph)(const lv_font_t* font, lv_font_glyph_dsc_t* dsc);
    int32_t line_height;
    int32_t base_line; // pixels below the base line
    uint8_t subpx : 2;
    uint8_t kerning : 1;
    int8_t underline_position;
    int8_t underline_thickness;
    const void* dsc;
    const lv_font_t* fallback;
    void* user_data;
};

// Finds the glyph in the font or its fallbacks; false (and a placeholder box) when none has it.
bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc, uint32_t letter, uint32_t letter_next);
const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* dsc, void* draw_buf);
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next);
static inline int32_t lv_font_get_line_height(const lv_font_t* font) { return font->line_height; }
const lv_font_t* lv_font_get_default(void);

// fmt_txt: glyph bitmaps in one array, looked up through character maps.
typedef struct {
    uint32_t bitmap_index : 20;
    uint32_t adv_w : 12; // 1/16 pixels
    uint8_t box_w;
    uint8_t box_h;
    int8_t ofs_x;
    int8_t ofs_y;
} lv_font_fmt_txt_glyph_dsc_t;

typedef enum {
    LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL,
    LV_FONT_FMT_TXT_CMAP_SPARSE_FULL,
    LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY,
    LV_FONT_FMT_TXT_CMAP_SPARSE_TINY,
} lv_font_fmt_txt_cmap_type_t;

typedef struct {
    uint32_t range_start;
    uint16_t range_length;
    uint16_t glyph_id_start;
    const uint16_t* unicode_list; // sparse maps: code point offsets from range_start, ascending
    const void* glyph_id_ofs_list; // FULL maps: glyph id offsets (uint8_t for FORMAT0, uint16_t for SPARSE)
    uint16_t list_length;
    lv_font_fmt_txt_cmap_type_t type;
} lv_font_fmt_txt_cmap_t;

typedef struct {
    const uint8_t* glyph_bitmap;
    const lv_font_fmt_txt_glyph_dsc_t* glyph_dsc;
    const lv_font_fmt_txt_cmap_t* cmaps;
    const void* kern_dsc;
    uint16_t kern_scale;
    uint16_t cmap_num : 9;
    uint16_t bpp : 4;
    uint16_t kern_classes : 1;
    uint16_t bitmap_format : 2;
} lv_font_fmt_txt_dsc_t;

bool lv_font_get_glyph_dsc_fmt_txt(const lv_font_t* font, lv_font_glyph_dsc_t* dsc, uint32_t letter, uint32_t letter_next);
const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* dsc, void* draw_buf);

// The library's own font: 5 x 7 ASCII in an 8-pixel line with one pixel below the base line.
extern const lv_font_t lv_font_default_5x7;

#ifdef __cplusplus
}
#endif
