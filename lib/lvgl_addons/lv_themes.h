#pragma once
// The two displays' themes: every object created on a display gets its styles from its exact class,
// so widgets carry no colours, fonts or paddings of their own.
#include "lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

// The 160 x 80 grey OLED: fonts Tiny5 8 (small) and Ark 10 (normal, large).
lv_theme_t* lv_theme_back_alloc(lv_display_t* disp);
// The 72 x 16 LED matrix: fonts Tiny 6 (small), Tiny5 8 (normal) and Ark numerals 10 (large).
lv_theme_t* lv_theme_front_alloc(lv_display_t* disp);

#ifdef __cplusplus
}
#endif
