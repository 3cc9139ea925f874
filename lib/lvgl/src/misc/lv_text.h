#pragma once
// Text measuring and line breaking (UTF-8).
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_EXPAND = 0x01, // never wrap: lines end at newlines only
    LV_TEXT_FLAG_FIT = 0x02, // the width is exactly the text's (no trailing space at line ends)
} lv_text_flag_t;

// Decodes the character at *i and advances *i past it (invalid bytes read as themselves).
uint32_t lv_text_utf8_next(const char* txt, uint32_t* i);
// Bytes of the line starting at txt (its newline included) for a maximal width.
uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, lv_text_flag_t flag);
// Width of `length` bytes of text on one line.
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space);
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);

#ifdef __cplusplus
}
#endif
