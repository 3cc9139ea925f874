#pragma once
// QR code: a canvas holding a square 1-bit picture of the set size, into which lv_qrcode_update
// draws the code of some bytes. Modules are scaled by the largest whole factor that fits and
// centred; the rest of the square is the light colour.
#include "../../widgets/lv_canvas.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_canvas_t canvas;
    lv_color_t dark_color;
    lv_color_t light_color;
    bool quiet_zone; // keep four light modules around the code inside the size
    uint8_t* buf; // palette and rows of the picture, owned
} lv_qrcode_t;

extern const lv_obj_class_t lv_qrcode_class;

lv_obj_t* lv_qrcode_create(lv_obj_t* parent);
// Side of the picture in pixels; the picture is cleared to the light colour, so update afterwards.
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size);
void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_quiet_zone(lv_obj_t* obj, bool enable);
// Draws the code of `data` (byte mode, medium error correction raised where the symbol has room).
// LV_RESULT_INVALID, with a log line and an empty picture, when the data fits no QR code or the code
// does not fit the size.
lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len);

#ifdef __cplusplus
}
#endif
