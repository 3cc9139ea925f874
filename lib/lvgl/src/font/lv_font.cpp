/*
 * Turns characters into glyph descriptions through a font and its fallback chain, and reads glyph
 * bitmaps. It also provides the fmt_txt callbacks, which find glyph ids through a font's character
 * maps. lv_font_get_glyph_dsc records the matching font in resolved_font, and
 * lv_font_get_glyph_bitmap calls that font's bitmap callback. The descriptor must therefore come
 * from a lookup before its bitmap is requested. In fmt_txt a glyph id of 0 means the character was
 * not found.
 */
#include "lv_font.h"

bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc, uint32_t letter, uint32_t letter_next) {
    // Each font in the chain starts from a zeroed descriptor, so fields left by a failed attempt
    // do not carry over.
    for(const lv_font_t* f = font; f; f = f->fallback) {
        *dsc = lv_font_glyph_dsc_t{};
        if(f->get_glyph_dsc && f->get_glyph_dsc(f, dsc, letter, letter_next)) {
            dsc->resolved_font = f;
            return true;
        }
    }
    // Unknown characters take a box of the line's size so that text keeps its shape.
    *dsc = lv_font_glyph_dsc_t{};
    // The placeholder is sized from the first font. With line_height 8 the box is 4 x 8 and the
    // advance is 6. is_placeholder makes lv_font_get_glyph_bitmap return null.
    dsc->resolved_font = font;
    dsc->is_placeholder = 1;
    dsc->box_h = (uint16_t)font->line_height;
    dsc->box_w = (uint16_t)(font->line_height / 2);
    dsc->adv_w = (uint16_t)(dsc->box_w + 2);
    return false;
}

const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* dsc, void* draw_buf) {
    const lv_font_t* f = dsc->resolved_font;
    // Null for placeholders and for fonts that have no bitmap callback.
    if(f == nullptr || dsc->is_placeholder || f->get_glyph_bitmap == nullptr) return nullptr;
    return f->get_glyph_bitmap(dsc, draw_buf);
}

uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next) {
    lv_font_glyph_dsc_t g;
    lv_font_get_glyph_dsc(font, &g, letter, letter_next);
    // For an unknown character this is the placeholder's advance.
    return g.adv_w;
}

const lv_font_t* lv_font_get_default(void) { return LV_FONT_DEFAULT; }

static uint32_t cmap_lookup(const lv_font_fmt_txt_cmap_t* cmap, uint32_t letter) {
    // The unsigned subtraction wraps for letters below range_start, hence the explicit check next.
    // For example, with range_start 32, letter 65 gives offset 33.
    uint32_t rcp = letter - cmap->range_start;
    if(letter < cmap->range_start || rcp >= cmap->range_length) return 0;
    switch(cmap->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY: return cmap->glyph_id_start + rcp;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL:
            return cmap->glyph_id_start + ((const uint8_t*)cmap->glyph_id_ofs_list)[rcp];
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL: {
            uint32_t lo = 0, hi = cmap->list_length;
            // Lower-bound search of the ascending offset list: it stops at the first entry not
            // below rcp.
            while(lo < hi) {
                uint32_t mid = (lo + hi) / 2;
                if(cmap->unicode_list[mid] < rcp) lo = mid + 1;
                else hi = mid;
            }
            // An empty list or an absent offset yields 0, meaning not found.
            if(lo >= cmap->list_length || cmap->unicode_list[lo] != rcp) return 0;
            if(cmap->type == LV_FONT_FMT_TXT_CMAP_SPARSE_TINY) return cmap->glyph_id_start + lo;
            return cmap->glyph_id_start + ((const uint16_t*)cmap->glyph_id_ofs_list)[lo];
        }
    }
    return 0;
}

bool lv_font_get_glyph_dsc_fmt_txt(const lv_font_t* font, lv_font_glyph_dsc_t* dsc, uint32_t letter, uint32_t letter_next) {
    (void)letter_next;
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)font->dsc;
    uint32_t gid = 0;
    // Maps are tried in order and the first non-zero id wins; glyph_dsc[0] is never used.
    for(uint16_t i = 0; i < fdsc->cmap_num && gid == 0; i++) gid = cmap_lookup(&fdsc->cmaps[i], letter);
    if(gid == 0) return false;
    const lv_font_fmt_txt_glyph_dsc_t* g = &fdsc->glyph_dsc[gid];
    // Converts 1/16-pixel units, rounding to nearest: 88 (5.5 px) gives (88 + 8) >> 4 = 6.
    dsc->adv_w = (uint16_t)((g->adv_w + 8) >> 4);
    dsc->box_w = g->box_w;
    dsc->box_h = g->box_h;
    dsc->ofs_x = g->ofs_x;
    dsc->ofs_y = g->ofs_y;
    // The bpp values 1, 2, 4 and 8 map directly onto the glyph format enum.
    dsc->format = (lv_font_glyph_format_t)fdsc->bpp;
    dsc->gid.index = gid;
    return true;
}

const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* dsc, void* draw_buf) {
    (void)draw_buf;
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)dsc->resolved_font->dsc;
    // Returns a pointer into the font's shared bitmap array; the draw buffer is ignored.
    return &fdsc->glyph_bitmap[fdsc->glyph_dsc[dsc->gid.index].bitmap_index];
}
