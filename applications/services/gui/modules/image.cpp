/*
 * Defines the built-in load-error image and an Image widget that wraps one LVGL image object.
 * image_set_source tries the given path and falls back to the load-error descriptor when LVGL
 * keeps no source for it.
 */
#include "image.h"

#include "widget_i.h"

// Palette (B, G, R, A): 0 transparent, 1 opaque magenta; then nine rows of two bytes, leftmost pixel
// in the most significant bit.
static const uint8_t load_error_9x9_data[] = {
    0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF,
    0xFF, 0x80, 0x80, 0x80, 0xA2, 0x80, 0x94, 0x80, 0x88, 0x80, 0x94, 0x80, 0xA2, 0x80, 0x80, 0x80, 0xFF, 0x80,
};

// An LVGL descriptor over the static table above: 1-bit indexed, nine pixels per row packed into
// two bytes (stride 2).
const lv_image_dsc_t I_load_error_9x9 = {
    .header = {.magic = LV_IMAGE_HEADER_MAGIC, .cf = LV_COLOR_FORMAT_I1, .flags = 0, .w = 9, .h = 9, .stride = 2,
               .reserved_2 = 0},
    .data_size = sizeof(load_error_9x9_data),
    .data = load_error_9x9_data,
    .reserved = nullptr,
};

static void image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    ((Image*)obj)->image = lv_image_create(obj);
}

WIDGET_CLASS(image_lvgl_class, "widget-image", &widget_lvgl_class, WIDGET_CONTENT, WIDGET_CONTENT, Image,
             image_constructor, nullptr, nullptr);

Image* image_alloc(Widget* parent) {
    tavo_check(parent);
    return (Image*)widget_create_obj(&image_lvgl_class, &parent->base);
}

void image_free(Image* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* image_get_base(Image* instance) {
    tavo_check(instance);
    return &instance->base;
}

bool image_set_source(Image* instance, const char* file_path) {
    tavo_check(instance);
    tavo_check(file_path);
    // Clearing first means the check below sees only what this path left, never an earlier source.
    lv_image_set_src(instance->image, nullptr);
    lv_image_set_src(instance->image, file_path);
    // A non-null source after setting the path is taken as success.
    if(lv_image_get_src(instance->image) != nullptr) return true;
    lv_image_set_src(instance->image, &I_load_error_9x9);
    return false;
}
