// Per-pixel blending into the three target formats.
#include "../misc/lv_color.h"
#include "lv_draw.h"

// Combines one channel before opacity is applied. Additive and subtractive saturate at 255 and 0,
// multiply rounds (128 over 200 gives 100), and the default mode returns the source.
static inline uint8_t blend_channel(uint8_t src, uint8_t dst, lv_blend_mode_t mode) {
    int32_t r;
    switch(mode) {
        case LV_BLEND_MODE_ADDITIVE: r = (int32_t)dst + src; return (uint8_t)(r > 255 ? 255 : r);
        case LV_BLEND_MODE_SUBTRACTIVE: r = (int32_t)dst - src; return (uint8_t)(r < 0 ? 0 : r);
        case LV_BLEND_MODE_MULTIPLY: return (uint8_t)(((uint32_t)dst * src + 127) / 255);
        case LV_BLEND_MODE_DIFFERENCE: return (uint8_t)(dst > src ? dst - src : src - dst);
        default: return src;
    }
}

// The address is computed relative to buf_area, so callers must pass coordinates inside it; an
// opacity at or below LV_OPA_MIN leaves the pixel unchanged.
void lv_draw_sw_blend_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t c, lv_opa_t opa, lv_blend_mode_t mode) {
    if(opa <= LV_OPA_MIN) return;
    uint8_t* row = layer->buf + (uint32_t)(y - layer->buf_area.y1) * layer->stride;
    int32_t col = x - layer->buf_area.x1;
    switch(layer->color_format) {
        case LV_COLOR_FORMAT_RGB888: {
            uint8_t* p = row + col * 3;
            // RGB888 is stored blue, green, red in memory.
            p[0] = lv_color_mix_channel(blend_channel(c.blue, p[0], mode), p[0], opa);
            p[1] = lv_color_mix_channel(blend_channel(c.green, p[1], mode), p[1], opa);
            p[2] = lv_color_mix_channel(blend_channel(c.red, p[2], mode), p[2], opa);
            break;
        }
        case LV_COLOR_FORMAT_L8: {
            // L8 keeps only the colour's luminance.
            uint8_t* p = row + col;
            *p = lv_color_mix_channel(blend_channel(lv_color_luminance(c), *p, mode), *p, opa);
            break;
        }
        case LV_COLOR_FORMAT_ARGB8888: {
            uint8_t* p = row + col * 4;
            uint8_t da = p[3];
            if(da == 0) {
                // Nothing below: special modes have nothing to combine with.
                p[0] = c.blue;
                p[1] = c.green;
                p[2] = c.red;
                p[3] = opa;
                break;
            }
            lv_color_t res = lv_color_make(blend_channel(c.red, p[2], mode), blend_channel(c.green, p[1], mode),
                                           blend_channel(c.blue, p[0], mode));
            // out_a is the over-compositing alpha and is never zero, because opa is above
            // LV_OPA_MIN. For example, opa 128 over da 128 gives out_a near 191 and a share near
            // 171, so the new colour weighs about two thirds.
            uint8_t out_a = (uint8_t)(opa + lv_opa_mix(da, (uint8_t)(255 - opa)));
            // Share of the new colour in the result.
            uint8_t share = (uint8_t)(((uint32_t)opa * 255 + out_a / 2) / out_a);
            p[0] = lv_color_mix_channel(res.blue, p[0], share);
            p[1] = lv_color_mix_channel(res.green, p[1], share);
            p[2] = lv_color_mix_channel(res.red, p[2], share);
            p[3] = out_a;
            break;
        }
        default: break;
    }
}

// Reads src as four bytes per pixel in B, G, R, A order, over the part of src inside dest's clip
// area. Fully transparent source pixels are skipped, and the rest use their alpha times opa.
void lv_draw_layer(lv_layer_t* dest, const lv_layer_t* src, lv_opa_t opa, lv_blend_mode_t mode) {
    lv_area_t a;
    if(!lv_area_intersect(&a, &dest->_clip_area, &src->buf_area)) return;
    for(int32_t y = a.y1; y <= a.y2; y++) {
        const uint8_t* row = src->buf + (uint32_t)(y - src->buf_area.y1) * src->stride;
        for(int32_t x = a.x1; x <= a.x2; x++) {
            const uint8_t* p = row + (x - src->buf_area.x1) * 4;
            if(p[3] == 0) continue;
            lv_draw_sw_blend_pixel(dest, x, y, lv_color_make(p[2], p[1], p[0]), lv_opa_mix(p[3], opa), mode);
        }
    }
}
