#pragma once
// Image: shows an lv_image_dsc_t or an image file (read whole when the source is set).
#include "../core/lv_obj.h"
#include "../draw/lv_image_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
    const void* src; // the variable, or the owned copy of the path
    lv_image_src_t src_type;
    lv_image_dsc_t* file_dsc; // the loaded file
    int32_t w;
    int32_t h;
} lv_image_t;

extern const lv_obj_class_t lv_image_class;

lv_obj_t* lv_image_create(lv_obj_t* parent);
// Null clears the image. A file that cannot be read leaves no source (lv_image_get_src is null).
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(lv_obj_t* obj);
// The pixels drawn: the variable or the loaded file.
const lv_image_dsc_t* lv_image_get_dsc(lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
