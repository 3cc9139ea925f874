/*
 * Measures UTF-8 text with a font and splits it into lines. lv_text_utf8_next decodes one code
 * point. char_width turns a code point into a glyph width, also passing the following code point.
 * lv_text_get_next_line adds up widths to find where a line must break, and lv_text_get_size walks
 * those lines to find the widest one and the total height.
 */
#include "lv_text.h"

#include <string.h>

#include "../font/lv_font.h"

uint32_t lv_text_utf8_next(const char* txt, uint32_t* i) {
    const uint8_t* s = (const uint8_t*)txt;
    uint32_t c = s[*i];
    uint32_t extra = 0;
    // The lead byte gives the number of continuation bytes and its own payload bits; for example,
    // 0xE2 means two more bytes and keeps 0x02. Bytes below 0xC0 take no continuation bytes.
    if(c >= 0xF0 && c < 0xF8) extra = 3, c &= 0x07;
    else if(c >= 0xE0) extra = 2, c &= 0x0F;
    else if(c >= 0xC0) extra = 1, c &= 0x1F;
    (*i)++;
    for(uint32_t k = 0; k < extra; k++) {
        if((s[*i] & 0xC0) != 0x80) return 0xFFFD; // truncated sequence: stop before the next character
        // Each continuation byte adds 6 bits: E2 82 AC gives (0x02 << 6 | 0x02) << 6 | 0x2C =
        // 0x20AC.
        c = (c << 6) | (s[*i] & 0x3F);
        (*i)++;
    }
    return c;
}

static int32_t char_width(const lv_font_t* font, const char* txt, uint32_t i, uint32_t len, uint32_t* next) {
    uint32_t j = i;
    uint32_t c = lv_text_utf8_next(txt, &j);
    uint32_t k = j;
    // The following code point is decoded only while inside len; at the end of the range 0 is
    // passed instead.
    uint32_t c_next = j < len ? lv_text_utf8_next(txt, &k) : 0;
    *next = j;
    return lv_font_get_glyph_width(font, c, c_next);
}

int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space) {
    int32_t w = 0;
    uint32_t i = 0;
    while(i < length && txt[i] && txt[i] != '\n') {
        uint32_t next;
        int32_t cw = char_width(font, txt, i, length, &next);
        w += cw + letter_space;
        i = next;
    }
    // Each character added its width plus letter_space, so the one trailing letter_space is
    // removed: widths 5, 6 and 7 with spacing 2 give 24 - 2 = 22.
    return w > 0 ? w - letter_space : 0;
}

uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, lv_text_flag_t flag) {
    if(flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;
    int32_t w = 0;
    uint32_t i = 0;
    uint32_t last_break = 0; // just after the last space that fitted
    while(i < len && txt[i]) {
        if(txt[i] == '\n') return i + 1;
        uint32_t next;
        int32_t cw = char_width(font, txt, i, len, &next);
        int32_t nw = w + (w > 0 ? letter_space : 0) + cw;
        // The i > 0 check keeps at least one character on every line, so a glyph wider than
        // max_width cannot yield a zero-length line. Example: with widths of 10, no spacing and
        // max_width 35, "ab cd" fits a, b and the space (30). Adding c would make 40, so the line
        // is the 3 bytes "ab ".
        if(nw > max_width && i > 0) {
            // A space may hang over the edge; otherwise break after the last space, or inside
            // a word too long for the line.
            if(txt[i] == ' ') return next;
            return last_break ? last_break : i;
        }
        if(txt[i] == ' ') last_break = next;
        w = nw;
        i = next;
    }
    return i;
}

void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag) {
    size_res->x = 0;
    size_res->y = 0;
    if(text == nullptr || font == nullptr) return;
    uint32_t len = (uint32_t)strlen(text);
    int32_t line_h = font->line_height;
    uint32_t pos = 0;
    int32_t lines = 0;
    while(pos < len) {
        uint32_t n = lv_text_get_next_line(text + pos, len - pos, font, letter_space, max_width, flag);
        uint32_t vis = n;
        while(vis > 0 && (text[pos + vis - 1] == ' ' || text[pos + vis - 1] == '\n')) vis--;
        size_res->x = LV_MAX(size_res->x, lv_text_get_width(text + pos, vis, font, letter_space));
        lines++;
        pos += n;
        if(n == 0) break;
    }
    // A trailing newline starts one more (empty) line.
    if(len == 0 || text[len - 1] == '\n') lines++;
    // lines is at least 1, so an empty text is one line_h tall. "ab\n" counts 2 lines, giving 2 *
    // line_h + line_space.
    size_res->y = lines * line_h + (lines - 1) * line_space;
}
