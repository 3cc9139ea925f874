#pragma once
// QRCode: a card (styled by the back theme) holding a square QR code area.
//
// Our GUI library has no QR code encoder yet: the inner object is a plain square of the set size
// that stays blank, and qr_code_set_data logs a warning instead of drawing.
// When the library gains lv_qrcode, qr_code_qr_lvgl_class takes it as base and set_data draws.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    Widget base;
    lv_obj_t* qr_code;
} QRCode;

extern const lv_obj_class_t qr_code_card_lvgl_class;
extern const lv_obj_class_t qr_code_qr_lvgl_class;

QRCode* qr_code_alloc(Widget* parent);
void qr_code_free(QRCode* instance);
Widget* qr_code_get_base(QRCode* instance);
// Side of the code in pixels.
void qr_code_set_size(QRCode* instance, int32_t size);
void qr_code_set_data(QRCode* instance, const char* data);

#ifdef __cplusplus
}
#endif
