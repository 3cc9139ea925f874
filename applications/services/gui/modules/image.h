#pragma once
// Image: a widget showing an image file from the card, or the load-error image when it cannot.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    Widget base;
    lv_obj_t* image;
} Image;

extern const lv_obj_class_t image_lvgl_class;

// 9 x 9 magenta frame with a diagonal cross, shown where an image cannot be loaded.
extern const lv_image_dsc_t I_load_error_9x9;

Image* image_alloc(Widget* parent);
void image_free(Image* instance);
Widget* image_get_base(Image* instance);
// False (and the load-error image shown) when the file cannot be shown.
bool image_set_source(Image* instance, const char* file_path);

#ifdef __cplusplus
}
#endif
