/*
 * Maps color format enums to their bit depth, byte size, alpha support and palette length; formats
 * not listed get 0 or false.
 */
#include "lv_color.h"

uint8_t lv_color_format_get_bpp(lv_color_format_t cf) {
    switch(cf) {
        case LV_COLOR_FORMAT_I1: return 1;
        case LV_COLOR_FORMAT_I2: return 2;
        case LV_COLOR_FORMAT_I4: return 4;
        case LV_COLOR_FORMAT_I8:
        case LV_COLOR_FORMAT_L8:
        case LV_COLOR_FORMAT_A8: return 8;
        case LV_COLOR_FORMAT_RGB565: return 16;
        case LV_COLOR_FORMAT_RGB888: return 24;
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888: return 32;
        default: return 0;
    }
}

// Rounds bits up to whole bytes: 1, 2 and 4 bpp give 1, 24 bpp gives 3, and unknown formats give
// 0.
uint8_t lv_color_format_get_size(lv_color_format_t cf) { return (uint8_t)((lv_color_format_get_bpp(cf) + 7) >> 3); }

bool lv_color_format_has_alpha(lv_color_format_t cf) {
    // Indexed formats count as having alpha, along with A8 and ARGB8888.
    switch(cf) {
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_I8: return true;
        default: return false;
    }
}

uint32_t lv_color_format_get_palette_size(lv_color_format_t cf) {
    switch(cf) {
        // The palette length is 2 to the power of the bit depth, so I4 has 16 entries.
        case LV_COLOR_FORMAT_I1: return 2;
        case LV_COLOR_FORMAT_I2: return 4;
        case LV_COLOR_FORMAT_I4: return 16;
        case LV_COLOR_FORMAT_I8: return 256;
        default: return 0;
    }
}
