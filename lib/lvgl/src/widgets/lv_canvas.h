#pragma once
// Canvas: an image whose pixels are a buffer the caller owns and may change at any time
// (invalidate the canvas afterwards).
#include "lv_image.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_image_t img;
    lv_image_dsc_t dsc;
} lv_canvas_t;

extern const lv_obj_class_t lv_canvas_class;

lv_obj_t* lv_canvas_create(lv_obj_t* parent);
// Indexed formats keep their palette at the start of buf, as in image files.
void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf);
void* lv_canvas_get_buf(lv_obj_t* obj);
lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* obj);
void lv_canvas_set_palette(lv_obj_t* obj, uint8_t index, lv_color32_t color);
void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa);
lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y);
void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa);

#ifdef __cplusplus
}
#endif
