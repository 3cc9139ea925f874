/*
 * Inline color building, comparison and blending on 8-bit channels, plus declarations of the color
 * format queries.
 */
#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

static inline lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) {
    lv_color_t c;
    c.blue = b;
    c.green = g;
    c.red = r;
    return c;
}
static inline lv_color_t lv_color_hex(uint32_t c) {
    // Reads 0xRRGGBB: bits 16-23 are red, 8-15 green and 0-7 blue; higher bits are ignored.
    return lv_color_make((uint8_t)((c >> 16) & 0xFF), (uint8_t)((c >> 8) & 0xFF), (uint8_t)(c & 0xFF));
}
static inline lv_color_t lv_color_white(void) { return lv_color_make(0xFF, 0xFF, 0xFF); }
static inline lv_color_t lv_color_black(void) { return lv_color_make(0, 0, 0); }
static inline uint32_t lv_color_to_u32(lv_color_t c) {
    // Packs as ARGB with alpha forced to opaque.
    return 0xFF000000u | ((uint32_t)c.red << 16) | ((uint32_t)c.green << 8) | c.blue;
}
static inline bool lv_color_eq(lv_color_t a, lv_color_t b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// 8-bit luminance as the L8 format stores it; white gives 255.
static inline uint8_t lv_color_luminance(lv_color_t c) {
    // The weights add up to 256, so the shift divides by 256 and white gives 255 * 256 >> 8 = 255.
    return (uint8_t)((77u * c.red + 151u * c.green + 28u * c.blue) >> 8);
}
// (a * mix + b * (255 - mix)) / 255, rounded, per channel.
static inline uint8_t lv_color_mix_channel(uint8_t a, uint8_t b, uint8_t mix) {
    uint32_t v = (uint32_t)a * mix + (uint32_t)b * (255u - mix) + 128u;
    // Adding v >> 8 before the final shift makes >> 8 act as a rounded division by 255. For
    // example, a=255, b=0, mix=255 gives v = 65153, then (65153 + 254) >> 8 = 255.
    return (uint8_t)((v + (v >> 8)) >> 8);
}
static inline lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix) {
    return lv_color_make(lv_color_mix_channel(c1.red, c2.red, mix), lv_color_mix_channel(c1.green, c2.green, mix),
                         lv_color_mix_channel(c1.blue, c2.blue, mix));
}
// Multiplies two opacities with the same rounded division by 255; 255 and 255 give 255.
static inline uint8_t lv_opa_mix(uint8_t a, uint8_t b) {
    uint32_t v = (uint32_t)a * b + 128u;
    return (uint8_t)((v + (v >> 8)) >> 8);
}
uint8_t lv_color_format_get_bpp(lv_color_format_t cf);
uint8_t lv_color_format_get_size(lv_color_format_t cf);
bool lv_color_format_has_alpha(lv_color_format_t cf);
// Palette entries in front of the pixels of an indexed format (0 for the others).
uint32_t lv_color_format_get_palette_size(lv_color_format_t cf);

#ifdef __cplusplus
}
#endif
