/*
 * Computes row and data sizes of LVGL binary images and reads single pixels back as 32-bit
 * colours. All three functions assume the same data layout: palette entries of 4 bytes each (none
 * for formats without a palette), followed by h rows of stride bytes each. That is why
 * lv_image_get_pixel skips the palette before indexing rows, while indexed formats look their
 * colour up at the start of the data.
 */
#include "lv_image_dsc.h"

#include "../misc/lv_color.h"

// Bits are rounded up to whole bytes; for example, a 1-bit format at width 10 gives (10 + 7) >> 3
// = 2 bytes.
uint32_t lv_image_min_stride(lv_color_format_t cf, uint32_t w) { return (w * lv_color_format_get_bpp(cf) + 7) >> 3; }

uint32_t lv_image_data_size(const lv_image_header_t* header) {
    lv_color_format_t cf = (lv_color_format_t)header->cf;
    // Uses the header's stride rather than the minimum stride, so any padding at the end of rows
    // is counted.
    return lv_color_format_get_palette_size(cf) * 4 + (uint32_t)header->stride * header->h;
}

lv_color32_t lv_image_get_pixel(const lv_image_dsc_t* img, int32_t x, int32_t y) {
    lv_color_format_t cf = (lv_color_format_t)img->header.cf;
    uint32_t palette = lv_color_format_get_palette_size(cf);
    const uint8_t* row = img->data + palette * 4 + (uint32_t)y * img->header.stride;
    // Starts opaque black, so L8, RGB888 and RGB565 come out opaque and A8 carries only its alpha
    // over black.
    lv_color32_t c = {0, 0, 0, 0xFF};
    switch(cf) {
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_I8: {
            uint32_t bpp = lv_color_format_get_bpp(cf);
            uint32_t bit = (uint32_t)x * bpp;
            // Indices are packed from the most significant bit. For a 2-bit image at x = 5: bit
            // 10, byte 1, shift 8 - 2 - 2 = 4, mask 3.
            uint32_t idx = (row[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1);
            const uint8_t* p = img->data + idx * 4;
            c.blue = p[0], c.green = p[1], c.red = p[2], c.alpha = p[3];
            break;
        }
        case LV_COLOR_FORMAT_L8: c.blue = c.green = c.red = row[x]; break;
        case LV_COLOR_FORMAT_A8: c.alpha = row[x]; break;
        case LV_COLOR_FORMAT_RGB888: {
            const uint8_t* p = row + x * 3;
            c.blue = p[0], c.green = p[1], c.red = p[2];
            break;
        }
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888: {
            const uint8_t* p = row + x * 4;
            c.blue = p[0], c.green = p[1], c.red = p[2];
            c.alpha = cf == LV_COLOR_FORMAT_ARGB8888 ? p[3] : 0xFF;
            break;
        }
        case LV_COLOR_FORMAT_RGB565: {
            // The value is read little-endian, and each channel is scaled to 0..255; for example,
            // green 32 gives 32 * 255 / 63 = 129.
            uint16_t v = (uint16_t)(row[x * 2] | (row[x * 2 + 1] << 8));
            c.red = (uint8_t)(((v >> 11) & 0x1F) * 255 / 31);
            c.green = (uint8_t)(((v >> 5) & 0x3F) * 255 / 63);
            c.blue = (uint8_t)((v & 0x1F) * 255 / 31);
            break;
        }
        // Formats not listed read as fully transparent.
        default: c.alpha = 0; break;
    }
    return c;
}
