/*
 * Wraps the library's QR code object in a card that keeps its own copy of the encoded string, so
 * the code can be drawn again whenever its size changes. The constructor adds the QR child and the
 * destructor frees the copy. Both setters end in qr_code_draw.
 */
#include "qr_code.h"

#include "widget_i.h"

#include "tavo/core/log.h"

#include <stdlib.h>
#include <string.h>

#define TAG "QRCode"

WIDGET_CLASS(qr_code_qr_lvgl_class, "qr_code-qr", &lv_qrcode_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_qrcode_t,
             nullptr, nullptr, nullptr);

static void qr_code_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    QRCode* qr = (QRCode*)obj;
    qr->qr_code = widget_create_obj(&qr_code_qr_lvgl_class, obj);
}

static void qr_code_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    QRCode* qr = (QRCode*)obj;
    free(qr->data);
    qr->data = nullptr;
}

WIDGET_CLASS(qr_code_card_lvgl_class, "widget-qr_code", &widget_lvgl_class, WIDGET_CONTENT, WIDGET_CONTENT, QRCode,
             qr_code_constructor, qr_code_destructor, nullptr);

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

static void qr_code_draw(QRCode* instance) {
    // Does nothing until data has been set. The length passed is the string's byte length without
    // the terminator, and a failed update is only logged.
    if(instance->data == nullptr) return;
    size_t len = strlen(instance->data);
    if(lv_qrcode_update(instance->qr_code, instance->data, (uint32_t)len) != LV_RESULT_OK) {
        TAVO_LOG_E(TAG, "QR code of %zu bytes not drawn", len);
    }
}

void qr_code_set_size(QRCode* instance, int32_t size) {
    tavo_check(instance);
    tavo_check(size >= 0);
    lv_qrcode_set_size(instance->qr_code, size);
    // Redraws from the kept copy, so the code is rendered again at the new size.
    qr_code_draw(instance);
}

void qr_code_set_data(QRCode* instance, const char* data) {
    tavo_check(instance && data);
    // The old copy is freed first. The new value is stored through widget_strdup and drawn at
    // once.
    free(instance->data);
    instance->data = widget_strdup(data);
    qr_code_draw(instance);
}
