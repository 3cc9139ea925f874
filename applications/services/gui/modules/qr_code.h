#pragma once
// QRCode: a card (styled by the back theme) holding the library's QR code object, which shows the
// code of the last data set, scaled to the set size.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    Widget base;
    lv_obj_t* qr_code; // an lv_qrcode object
    char* data; // the last data set, drawn again when the size changes
} QRCode;

extern const lv_obj_class_t qr_code_card_lvgl_class;
extern const lv_obj_class_t qr_code_qr_lvgl_class;

QRCode* qr_code_alloc(Widget* parent);
void qr_code_free(QRCode* instance);
Widget* qr_code_get_base(QRCode* instance);
// Side of the code in pixels.
void qr_code_set_size(QRCode* instance, int32_t size);
// Data too long for any QR code, or a code too large for the size, is logged and leaves the area
// blank.
void qr_code_set_data(QRCode* instance, const char* data);

#ifdef __cplusplus
}
#endif
