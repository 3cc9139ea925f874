#pragma once
// The device's five bitmap fonts (printable ASCII and the list arrows), drawn as text art in
// fonts/art and turned into glyph tables at build time.
#include "lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_font_t lv_font_tiny_6; // 5-pixel line, 1 below the base line: front small
extern const lv_font_t lv_font_tiny5_8; // 7-pixel line, 1 below: back small, front normal
extern const lv_font_t lv_font_ark_regular_10; // 10-pixel line, 2 below: back normal and large
extern const lv_font_t lv_font_ark_numerals_regular_10; // 7-pixel line on the base line: front large
extern const lv_font_t lv_font_ark_regular_20; // 20-pixel line, 4 below: back title card

#ifdef __cplusplus
}
#endif
