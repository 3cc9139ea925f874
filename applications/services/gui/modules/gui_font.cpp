#include "gui_font.h"

#include "lv_addons_fonts.h"

#include "tavo/core/check.h"

// Only five fonts are built into the image; every other name falls back to the built-in font of the
// same line height, so that layouts keep their size.
const lv_font_t* gui_font_to_lvgl(GuiFont font) {
    tavo_check(font < GuiFontMax);
    static const lv_font_t* const fonts[GuiFontMax] = {
        &lv_font_ark_numerals_regular_10, // GuiFontArkNumeralsCondensed10
        &lv_font_ark_numerals_regular_10, // GuiFontArkNumeralsRegular10
        &lv_font_ark_numerals_regular_10, // GuiFontArkNumeralsSmall10
        &lv_font_ark_regular_10, // GuiFontArkRegular10
        &lv_font_ark_regular_20, // GuiFontArkRegular20
        &lv_font_tiny_6, // GuiFontBf4x5
        &lv_font_tiny5_8, // GuiFontBf5x7CondensedNumerals
        &lv_font_tiny5_8, // GuiFontBf5x7
        &lv_font_ark_regular_10, // GuiFontBf7x10
        &lv_font_ark_regular_10, // GuiFontCubic12
        &lv_font_tiny5_8, // GuiFontSomybmp7
        &lv_font_tiny_6, // GuiFontTiny6
        &lv_font_tiny5_8, // GuiFontTiny5_8
    };
    return fonts[font];
}
