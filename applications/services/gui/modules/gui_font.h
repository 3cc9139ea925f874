#pragma once
// The device's bitmap fonts by name, and the LVGL font behind each.
#include "lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    GuiFontArkNumeralsCondensed10 = 0,
    GuiFontArkNumeralsRegular10 = 1,
    GuiFontArkNumeralsSmall10 = 2,
    GuiFontArkRegular10 = 3,
    GuiFontArkRegular20 = 4,
    GuiFontBf4x5 = 5,
    GuiFontBf5x7CondensedNumerals = 6,
    GuiFontBf5x7 = 7,
    GuiFontBf7x10 = 8,
    GuiFontCubic12 = 9,
    GuiFontSomybmp7 = 10,
    GuiFontTiny6 = 11,
    GuiFontTiny5_8 = 12,
    GuiFontMax = 13,
} GuiFont;

// A value at or above GuiFontMax is a failed check.
const lv_font_t* gui_font_to_lvgl(GuiFont font);

#ifdef __cplusplus
}
#endif
