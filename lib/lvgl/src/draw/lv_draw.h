#pragma once
// The software renderer: rectangles, text and images drawn straight into a layer's pixels.
#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_types.h"
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

// A target to draw on: pixels of one colour format covering buf_area (display coordinates).
struct _lv_layer_t {
    uint8_t* buf;
    lv_color_format_t color_format;
    uint32_t stride; // bytes per row
    lv_area_t buf_area;
    lv_area_t _clip_area; // nothing outside is touched
};

typedef struct {
    lv_opa_t opa; // multiplies every other opacity
    lv_blend_mode_t blend_mode;
} lv_draw_dsc_base_t;

typedef struct _lv_draw_rect_dsc_t {
    lv_draw_dsc_base_t base;
    int32_t radius;
    lv_color_t bg_color;
    lv_opa_t bg_opa;
    lv_color_t bg_grad_color;
    lv_grad_dir_t bg_grad_dir;
    int32_t bg_main_stop; // 0..255 along the object where the gradient starts and ends
    int32_t bg_grad_stop;
    lv_color_t border_color;
    int32_t border_width;
    lv_opa_t border_opa;
} lv_draw_rect_dsc_t;

typedef struct _lv_draw_label_dsc_t {
    lv_draw_dsc_base_t base;
    const char* text;
    const lv_font_t* font;
    lv_color_t color;
    lv_opa_t opa;
    int32_t letter_space;
    int32_t line_space;
    lv_text_align_t align;
    int32_t ofs_x; // text moved inside the area (scrolling labels)
    int32_t ofs_y;
    uint32_t flag; // lv_text_flag_t
} lv_draw_label_dsc_t;

typedef struct _lv_draw_image_dsc_t {
    lv_draw_dsc_base_t base;
    const lv_image_dsc_t* src;
    lv_opa_t opa;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
} lv_draw_image_dsc_t;

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);

void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
// Text laid out inside coords (wrapped as dsc->flag says) and clipped to it.
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);
// One glyph with its line's top-left corner at pos.
void lv_draw_character(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_point_t* pos, uint32_t unicode_letter);
// The image with its top-left corner at coords' top-left, clipped to coords.
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);

// Blends one pixel of colour c at opacity opa onto (x, y) of the layer (inside its clip area).
void lv_draw_sw_blend_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t c, lv_opa_t opa, lv_blend_mode_t mode);
// Blends an ARGB8888 layer onto another with opacity and blend mode; used for objects drawn apart.
void lv_draw_layer(lv_layer_t* dest, const lv_layer_t* src, lv_opa_t opa, lv_blend_mode_t mode);

#ifdef __cplusplus
}
#endif
