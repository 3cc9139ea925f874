// Software drawing of rectangles, glyphs and images; every pixel goes through the blender.
#include <string.h>

#include "../font/lv_font.h"
#include "../misc/lv_color.h"
#include "../misc/lv_text.h"
#include "lv_draw.h"

// The defaults give an opaque white fill with no radius and a zero-width border; stops 0 and 255
// span the whole object once bg_grad_dir is set.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->base.opa = LV_OPA_COVER;
    dsc->bg_color = lv_color_white();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->bg_grad_color = lv_color_black();
    dsc->bg_grad_stop = 255;
    dsc->border_opa = LV_OPA_COVER;
}

void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->base.opa = LV_OPA_COVER;
    dsc->opa = LV_OPA_COVER;
    dsc->font = LV_FONT_DEFAULT;
}

void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->base.opa = LV_OPA_COVER;
    dsc->opa = LV_OPA_COVER;
}

// Coverage (0..255) of pixel (x, y) by a rectangle with rounded corners, sampled 4 x 4 at the corners.
static uint8_t rrect_coverage(const lv_area_t* a, int32_t r, int32_t x, int32_t y) {
    if(x < a->x1 || x > a->x2 || y < a->y1 || y > a->y2) return 0;
    if(r <= 0) return 255;
    // Corner circle centres in 1/8 pixel units; the rectangle spans [x1, x2 + 1).
    int32_t cx_l = (a->x1 + r) * 8, cx_r = (a->x2 + 1 - r) * 8;
    int32_t cy_t = (a->y1 + r) * 8, cy_b = (a->y2 + 1 - r) * 8;
    // Pixels outside either corner band lie on a straight edge and are fully covered, so only
    // pixels inside a corner square are sampled. For example, with r 4 and x1 = y1 = 0, pixel
    // (1,1) samples at 9, 11, 13 and 15 eighths, 15 of 16 samples land inside and the coverage is
    // 239, while pixel (0,0) gets 0.
    bool in_x_corner = x < a->x1 + r || x > a->x2 - r;
    bool in_y_corner = y < a->y1 + r || y > a->y2 - r;
    if(!in_x_corner || !in_y_corner) return 255;
    int32_t r8sq = r * 8 * r * 8;
    uint32_t inside = 0;
    for(int32_t j = 0; j < 4; j++) {
        int32_t sy = y * 8 + 2 * j + 1;
        int32_t dy = sy < cy_t ? cy_t - sy : (sy > cy_b ? sy - cy_b : 0);
        for(int32_t i = 0; i < 4; i++) {
            int32_t sx = x * 8 + 2 * i + 1;
            int32_t dx = sx < cx_l ? cx_l - sx : (sx > cx_r ? sx - cx_r : 0);
            if(dx * dx + dy * dy <= r8sq) inside++;
        }
    }
    return (uint8_t)(inside * 255 / 16);
}

// Maps pos along len to 0..255, then returns the main colour up to bg_main_stop, the gradient
// colour from bg_grad_stop onward, and a blend in between. For example, len 101 and pos 50 give t
// 126, which with stops 0 and 255 mixes about half of each. Equal stops never reach the division,
// because one of the first two tests always matches.
static lv_color_t grad_color(const lv_draw_rect_dsc_t* dsc, int32_t pos, int32_t len) {
    int32_t t = len > 1 ? pos * 255 / (len - 1) : 0;
    int32_t s = dsc->bg_main_stop, e = dsc->bg_grad_stop;
    if(t <= s) return dsc->bg_color;
    if(t >= e) return dsc->bg_grad_color;
    return lv_color_mix(dsc->bg_grad_color, dsc->bg_color, (uint8_t)((t - s) * 255 / (e - s)));
}

// Each pixel in the clipped box gets its rounded-rectangle coverage and is blended first with the
// fill, optionally a gradient, and then with the border, so the border lies over the fill.
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    lv_area_t clip;
    if(!lv_area_intersect(&clip, &layer->_clip_area, coords)) return;
    int32_t w = lv_area_get_width(coords), h = lv_area_get_height(coords);
    // Radius and border width are capped at half the shorter side; for example, 40 x 20 with
    // radius 100 gives r 10.
    int32_t r = LV_MIN(dsc->radius, LV_MIN(w, h) / 2);
    if(r < 0) r = 0;
    lv_opa_t bg_opa = lv_opa_mix(dsc->bg_opa, dsc->base.opa);
    int32_t bw = LV_MIN(dsc->border_width, LV_MIN(w, h) / 2);
    lv_opa_t border_opa = lv_opa_mix(dsc->border_opa, dsc->base.opa);
    lv_area_t inner = *coords;
    // The border is the ring between the outer shape and this one, which is shrunk by bw and has
    // radius r - bw; a pixel's border opacity is its outer coverage minus its inner coverage.
    lv_area_increase(&inner, -bw, -bw);
    int32_t inner_r = LV_MAX(r - bw, 0);
    for(int32_t y = clip.y1; y <= clip.y2; y++) {
        for(int32_t x = clip.x1; x <= clip.x2; x++) {
            uint8_t cov = rrect_coverage(coords, r, x, y);
            if(cov == 0) continue;
            if(bg_opa > LV_OPA_MIN) {
                lv_color_t c = dsc->bg_color;
                if(dsc->bg_grad_dir == LV_GRAD_DIR_HOR) c = grad_color(dsc, x - coords->x1, w);
                else if(dsc->bg_grad_dir == LV_GRAD_DIR_VER) c = grad_color(dsc, y - coords->y1, h);
                lv_draw_sw_blend_pixel(layer, x, y, c, lv_opa_mix(bg_opa, cov), dsc->base.blend_mode);
            }
            if(bw > 0 && border_opa > LV_OPA_MIN) {
                uint8_t inner_cov = bw > 0 ? rrect_coverage(&inner, inner_r, x, y) : 0;
                if(cov > inner_cov) {
                    lv_draw_sw_blend_pixel(layer, x, y, dsc->border_color, lv_opa_mix(border_opa, (uint8_t)(cov - inner_cov)),
                                           dsc->base.blend_mode);
                }
            }
        }
    }
}

// Bits are packed from the most significant end and scaled to 0..255. For example, bpp 2 and idx 5
// read bits 10 and 11, which is byte 1 shifted right by 4, and a value of 2 becomes 170.
static uint8_t glyph_alpha(const uint8_t* bitmap, uint32_t bpp, uint32_t idx) {
    uint32_t bit = idx * bpp;
    uint32_t v = (bitmap[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1);
    return (uint8_t)(v * 255 / ((1u << bpp) - 1));
}

void lv_draw_character(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_point_t* pos, uint32_t letter) {
    const lv_font_t* font = dsc->font;
    lv_font_glyph_dsc_t g;
    // Letters the font cannot supply, empty boxes and bitmap depths other than 1, 2, 4 or 8 draw
    // nothing.
    if(!lv_font_get_glyph_dsc(font, &g, letter, 0)) return;
    if(g.box_w == 0 || g.box_h == 0) return;
    const uint8_t* bitmap = (const uint8_t*)lv_font_get_glyph_bitmap(&g, nullptr);
    if(bitmap == nullptr) return;
    uint32_t bpp = (uint32_t)g.format;
    if(bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) return;
    int32_t gx = pos->x + g.ofs_x;
    // pos is the top of the line, line_height - base_line is the drop to the baseline, and the box
    // bottom sits ofs_y above that baseline. For example, line_height 16, base_line 3, box_h 10
    // and ofs_y 0 put the box top 3 px below pos.
    int32_t gy = pos->y + (g.resolved_font->line_height - g.resolved_font->base_line) - g.box_h - g.ofs_y;
    lv_area_t box = {gx, gy, gx + g.box_w - 1, gy + g.box_h - 1};
    lv_area_t clip;
    if(lv_area_intersect(&clip, &box, &layer->_clip_area)) {
        lv_opa_t opa = lv_opa_mix(dsc->opa, dsc->base.opa);
        for(int32_t y = clip.y1; y <= clip.y2; y++) {
            for(int32_t x = clip.x1; x <= clip.x2; x++) {
                uint8_t a = glyph_alpha(bitmap, bpp, (uint32_t)((y - gy) * g.box_w + (x - gx)));
                if(a) lv_draw_sw_blend_pixel(layer, x, y, dsc->color, lv_opa_mix(a, opa), dsc->base.blend_mode);
            }
        }
    }
    // The glyph is released even when it was clipped away entirely, because the descriptor was
    // obtained either way.
    if(g.resolved_font->release_glyph) g.resolved_font->release_glyph(g.resolved_font, &g);
}

// The clip area is narrowed to coords for the whole label and restored on every exit path, so no
// character can spill outside coords.
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords) {
    if(dsc->text == nullptr || dsc->font == nullptr) return;
    lv_area_t saved = layer->_clip_area;
    if(!lv_area_intersect(&layer->_clip_area, &saved, coords)) {
        layer->_clip_area = saved;
        return;
    }
    const char* txt = dsc->text;
    uint32_t len = (uint32_t)strlen(txt);
    int32_t area_w = lv_area_get_width(coords);
    int32_t line_h = dsc->font->line_height + dsc->line_space;
    int32_t y = coords->y1 + dsc->ofs_y;
    uint32_t pos = 0;
    // Lines are broken by lv_text_get_next_line for the area width. Lines wholly above the clip
    // are skipped but still advance y, and the loop stops once a line would start below the clip.
    while(pos < len && y <= layer->_clip_area.y2) {
        uint32_t n = lv_text_get_next_line(txt + pos, len - pos, dsc->font, dsc->letter_space, area_w, (lv_text_flag_t)dsc->flag);
        if(n == 0) break;
        if(y + line_h > layer->_clip_area.y1) {
            // Trailing newlines still advance pos but are left out of the width and out of the
            // drawn characters.
            uint32_t vis = n;
            while(vis > 0 && txt[pos + vis - 1] == '\n') vis--;
            int32_t line_w = lv_text_get_width(txt + pos, vis, dsc->font, dsc->letter_space);
            int32_t x = coords->x1 + dsc->ofs_x;
            // For example, with area width 100 and line width 40, centred text starts 30 px in and
            // right-aligned text 60 px in.
            if(dsc->align == LV_TEXT_ALIGN_CENTER) x += (area_w - line_w) / 2;
            else if(dsc->align == LV_TEXT_ALIGN_RIGHT) x += area_w - line_w;
            uint32_t i = pos;
            while(i < pos + vis) {
                uint32_t c = lv_text_utf8_next(txt, &i);
                lv_point_t p = {x, y};
                // Characters that start right of the clip are skipped but still advance x; those
                // left of it are drawn and clipped pixel by pixel.
                if(x <= layer->_clip_area.x2) lv_draw_character(layer, dsc, &p, c);
                x += lv_font_get_glyph_width(dsc->font, c, 0) + dsc->letter_space;
            }
        }
        y += line_h;
        pos += n;
    }
    layer->_clip_area = saved;
}

void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords) {
    const lv_image_dsc_t* img = dsc->src;
    if(img == nullptr || img->data == nullptr) return;
    // The image is pinned to the top-left of coords at its own size, then clipped to both the
    // layer and coords, so a smaller coords crops the image and a larger one leaves the rest
    // untouched.
    lv_area_t img_area = {coords->x1, coords->y1, coords->x1 + (int32_t)img->header.w - 1, coords->y1 + (int32_t)img->header.h - 1};
    lv_area_t clip;
    if(!lv_area_intersect(&clip, &img_area, &layer->_clip_area)) return;
    if(!lv_area_intersect(&clip, &clip, coords)) return;
    lv_opa_t opa = lv_opa_mix(dsc->opa, dsc->base.opa);
    bool alpha_only = img->header.cf == LV_COLOR_FORMAT_A8;
    for(int32_t y = clip.y1; y <= clip.y2; y++) {
        for(int32_t x = clip.x1; x <= clip.x2; x++) {
            lv_color32_t px = lv_image_get_pixel(img, x - img_area.x1, y - img_area.y1);
            if(px.alpha == 0) continue;
            // A8 images supply only alpha and take their colour from recolor; other formats are
            // tinted toward recolor by recolor_opa.
            lv_color_t c = lv_color_make(px.red, px.green, px.blue);
            if(alpha_only) c = dsc->recolor;
            else if(dsc->recolor_opa > LV_OPA_MIN) c = lv_color_mix(dsc->recolor, c, dsc->recolor_opa);
            lv_draw_sw_blend_pixel(layer, x, y, c, lv_opa_mix(px.alpha, opa), dsc->base.blend_mode);
        }
    }
}
