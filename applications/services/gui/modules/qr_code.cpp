#include "qr_code.h"

#include "widget_i.h"

#include "tavo/core/log.h"

#include <string.h>

#define TAG "QRCode"

// Stands in for the library's QR code object until it has one (see qr_code.h).
WIDGET_CLASS(qr_code_qr_lvgl_class, "qr_code-qr", &lv_obj_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_obj_t, nullptr,
             nullptr, nullptr);

static void qr_code_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    QRCode* qr = (QRCode*)obj;
    qr->qr_code = widget_create_obj(&qr_code_qr_lvgl_class, obj);
    lv_obj_remove_flag(qr->qr_code, LV_OBJ_FLAG_SCROLLABLE);
}

WIDGET_CLASS(qr_code_card_lvgl_class, "widget-qr_code", &widget_lvgl_class, WIDGET_CONTENT, WIDGET_CONTENT, QRCode,
             qr_code_constructor, nullptr, nullptr);

QRCode* qr_code_alloc(Widget* parent) {
    tavo_check(parent);
    return (QRCode*)widget_create_obj(&qr_code_card_lvgl_class, &parent->base);
}

void qr_code_free(QRCode* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* qr_code_get_base(QRCode* instance) {
    tavo_check(instance);
    return &instance->base;
}

void qr_code_set_size(QRCode* instance, int32_t size) {
    tavo_check(instance);
    tavo_check(size >= 0);
    lv_obj_set_size(instance->qr_code, size, size);
}

void qr_code_set_data(QRCode* instance, const char* data) {
    tavo_check(instance && data);
    TAVO_LOG_W(TAG, "No QR code encoder: %zu bytes not drawn", strlen(data));
}
