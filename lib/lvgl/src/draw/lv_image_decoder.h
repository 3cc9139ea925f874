#pragma once
// Reading LVGL binary images (".bin": header, palette, rows) from files through the drivers.
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_IMAGE_SRC_VARIABLE, // a const lv_image_dsc_t*
    LV_IMAGE_SRC_FILE, // a path
    LV_IMAGE_SRC_SYMBOL,
    LV_IMAGE_SRC_UNKNOWN,
} lv_image_src_t;

// Largest image file the decoder loads. A file is loaded whole into one heap block, so a card file may
// not claim more than a small share of the heap: the panels are 160 x 80 and 72 x 16, and nothing
// larger than a full-screen picture is ever needed.
#define LV_IMAGE_FILE_MAX_SIDE 1024U
#define LV_IMAGE_FILE_MAX_DATA_SIZE (256U * 1024U)

lv_image_src_t lv_image_src_get_type(const void* src);
// The header of a variable or file source; LV_RESULT_INVALID when it cannot be read, is not valid or
// (files) is beyond the limits above.
lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header);
// Loads a whole image file into one allocation (free with lv_image_decoder_free_dsc); null on any
// fault: missing file, bad header, unsupported format, an image beyond the limits above, file shorter
// than the header promises.
lv_image_dsc_t* lv_image_decoder_load_file(const char* path);
void lv_image_decoder_free_dsc(lv_image_dsc_t* dsc);
bool lv_image_header_is_valid(const lv_image_header_t* header);

#ifdef __cplusplus
}
#endif
