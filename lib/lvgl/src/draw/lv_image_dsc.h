#pragma once
// Images in LVGL's binary format: a 12-byte header, an optional palette, then the pixel rows.
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_IMAGE_HEADER_MAGIC 0x19

typedef struct {
    uint32_t magic : 8;
    uint32_t cf : 8;
    uint32_t flags : 16;
    uint32_t w : 16;
    uint32_t h : 16;
    uint32_t stride : 16; // bytes per row
    uint32_t reserved_2 : 16;
} lv_image_header_t;

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data; // palette (indexed formats: 4-byte B, G, R, A entries) then the rows
    const void* reserved;
} lv_image_dsc_t;

// Smallest row length in bytes of the format for a width.
uint32_t lv_image_min_stride(lv_color_format_t cf, uint32_t w);
// Bytes the image's data must hold: palette plus height rows of the header's stride.
uint32_t lv_image_data_size(const lv_image_header_t* header);
// Colour and opacity of one pixel; x, y inside the image.
lv_color32_t lv_image_get_pixel(const lv_image_dsc_t* img, int32_t x, int32_t y);

#ifdef __cplusplus
}
#endif
