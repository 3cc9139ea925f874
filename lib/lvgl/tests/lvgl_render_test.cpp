// Rendering compared with reviewed reference frames under testdata/.
#include <cstring>

#include "render_fixture.h"

namespace {

// Scrollbars are turned off so that boxes used as containers draw none into the reference frames
// when their children overflow.
lv_obj_t* plain_box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_scrollbar_mode(o, LV_SCROLLBAR_MODE_OFF);
    return o;
}

TEST_F(RenderTest, RectanglesWithRadiusGradientAndOpacity) {
    make_display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* scr = lv_screen_active();
    // The returned box is styled in place; only its radius differs from the defaults.
    lv_obj_set_style_radius(plain_box(scr, 1, 1, 14, 14, 0xFF0000), 4, 0);
    lv_obj_t* grad = plain_box(scr, 17, 4, 30, 8, 0x104224);
    lv_obj_set_style_radius(grad, 3, 0);
    lv_obj_set_style_bg_grad_color(grad, lv_color_hex(0x16A34A), 0);
    lv_obj_set_style_bg_grad_dir(grad, LV_GRAD_DIR_HOR, 0);
    plain_box(scr, 50, 2, 20, 12, 0x0000FF);
    // The half-opaque white veil spans x 55..64, so it lies partly over the blue box (50..69) and
    // partly over the bare screen.
    lv_obj_t* veil = plain_box(scr, 55, 0, 10, 16, 0xFFFFFF);
    lv_obj_set_style_bg_opa(veil, LV_OPA_50, 0);
    expect_frame("rect_radius_gradient_opa");
}

TEST_F(RenderTest, BlendModesOverAGradient) {
    make_display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* bg = plain_box(lv_screen_active(), 0, 0, 72, 16, 0x0000FF);
    lv_obj_set_style_bg_grad_color(bg, lv_color_hex(0xFFFF00), 0);
    lv_obj_set_style_bg_grad_dir(bg, LV_GRAD_DIR_HOR, 0);
    const lv_blend_mode_t modes[] = {LV_BLEND_MODE_NORMAL, LV_BLEND_MODE_ADDITIVE, LV_BLEND_MODE_SUBTRACTIVE,
                                     LV_BLEND_MODE_MULTIPLY, LV_BLEND_MODE_DIFFERENCE};
    for(int i = 0; i < 5; i++) {
        // The boxes are children of bg, so their positions are relative to it: x = 2, 16, 30, 44,
        // 58, and the last ends at 69 inside the 72-pixel width.
        lv_obj_t* o = plain_box(bg, 2 + i * 14, 2, 12, 12, 0x808080);
        lv_obj_set_style_blend_mode(o, modes[i], 0);
    }
    expect_frame("blend_modes");
}

TEST_F(RenderTest, GlyphRunsOnBothFormats) {
    make_display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* label = lv_label_create(lv_screen_active());
    lv_label_set_text(label, "Hello 42!\ngjpqy {}");
    lv_obj_set_style_text_color(label, lv_color_hex(0xFFCC00), 0);
    expect_frame("glyphs_rgb888");
}

TEST_F(RenderTest, GlyphRunOnGreyDisplayWithOpacity) {
    make_display(160, 80, LV_COLOR_FORMAT_L8);
    lv_obj_t* label = lv_label_create(lv_screen_active());
    lv_label_set_text(label, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\nabcdefghijklmnopqrstuvwxyz\n0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`|~");
    // A fixed width makes the long lines wrap at the display edge.
    lv_obj_set_width(label, 160);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    lv_obj_t* dim = lv_label_create(lv_screen_active());
    lv_label_set_text(dim, "half bright");
    lv_obj_set_pos(dim, 4, 60);
    lv_obj_set_style_text_color(dim, lv_color_white(), 0);
    // The second label draws the same white at half opacity, so the frame shows glyph coverage
    // combined with object opacity on the grey format.
    lv_obj_set_style_text_opa(dim, LV_OPA_50, 0);
    expect_frame("glyphs_l8");
}

// 4 x 4 images in each format; each drawn plain and recoloured.
struct TestImages {
    // The I1 image is an 8-byte palette of two 4-byte entries followed by four 1-byte rows.
    uint8_t i1[8 + 4];
    uint8_t l8[16];
    uint8_t rgb[48];
    uint8_t argb[64];
    lv_image_dsc_t dsc[4];

    TestImages() {
        const uint8_t pal[8] = {0, 0, 0, 0, 0xFF, 0x00, 0xFF, 0xFF}; // transparent, magenta
        memcpy(i1, pal, 8);
        // Each row's high four bits are the four pixels: 0xF0 sets all four and 0x90 (1001) only
        // the outer two, giving a hollow 4 x 4 square.
        const uint8_t rows[4] = {0xF0, 0x90, 0x90, 0xF0};
        memcpy(i1 + 8, rows, 4);
        for(int i = 0; i < 16; i++) {
            // 15 * 17 = 255, so the grey ramp runs from 0 to full scale over the 16 pixels.
            l8[i] = (uint8_t)(i * 17);
            rgb[i * 3] = (uint8_t)(i * 16), rgb[i * 3 + 1] = 0x80, rgb[i * 3 + 2] = (uint8_t)(255 - i * 16);
            // The colour bytes are all 0xFF, so only the alpha byte ramps from 0 to 255.
            argb[i * 4] = 0xFF, argb[i * 4 + 1] = 0xFF, argb[i * 4 + 2] = 0xFF, argb[i * 4 + 3] = (uint8_t)(i * 17);
        }
        const struct {
            lv_color_format_t cf;
            const uint8_t* data;
            uint32_t stride;
            uint32_t size;
        } specs[4] = {{LV_COLOR_FORMAT_I1, i1, 1, 12}, {LV_COLOR_FORMAT_L8, l8, 4, 16},
                      {LV_COLOR_FORMAT_RGB888, rgb, 12, 48}, {LV_COLOR_FORMAT_ARGB8888, argb, 16, 64}};
        for(int k = 0; k < 4; k++) {
            // The descriptor is zeroed so that header fields not set below are zero.
            memset(&dsc[k], 0, sizeof(dsc[k]));
            dsc[k].header.magic = LV_IMAGE_HEADER_MAGIC;
            dsc[k].header.cf = specs[k].cf;
            dsc[k].header.w = 4;
            dsc[k].header.h = 4;
            dsc[k].header.stride = specs[k].stride;
            dsc[k].data = specs[k].data;
            dsc[k].data_size = specs[k].size;
        }
    }
};

TEST_F(RenderTest, ImagesInEachFormatWithRecolour) {
    make_display(72, 16, LV_COLOR_FORMAT_RGB888);
    // Static, so the descriptors and pixel data, which the image objects reference by pointer,
    // outlive the test body.
    static TestImages images;
    plain_box(lv_screen_active(), 0, 8, 72, 8, 0x204060);
    for(int k = 0; k < 4; k++) {
        for(int recolor = 0; recolor < 2; recolor++) {
            lv_obj_t* img = lv_image_create(lv_screen_active());
            lv_image_set_src(img, &images.dsc[k]);
            // Format k is placed at x = 2 + 18k. Its recoloured copy sits 7 pixels right and 8
            // down, on the dark strip that covers y 8..15.
            lv_obj_set_pos(img, 2 + k * 18 + recolor * 7, 2 + recolor * 8);
            if(recolor) {
                lv_obj_set_style_image_recolor(img, lv_color_hex(0x00FF00), 0);
                lv_obj_set_style_image_recolor_opa(img, LV_OPA_50, 0);
                // Besides the 50 % green recolour, the image itself is drawn at 200 of 255
                // opacity.
                lv_obj_set_style_image_opa(img, 200, 0);
            }
        }
    }
    expect_frame("images_recolor");
}

lv_obj_t* long_label(lv_obj_t* parent, int32_t y, lv_label_long_mode_t mode, uint32_t duration) {
    lv_obj_t* l = lv_label_create(parent);
    lv_obj_set_pos(l, 2, y);
    // At 30 pixels wide the text does not fit, so the long mode takes effect.
    lv_obj_set_width(l, 30);
    lv_obj_set_style_text_color(l, lv_color_white(), 0);
    lv_obj_set_style_anim_duration(l, duration, 0);
    lv_label_set_long_mode(l, mode);
    lv_label_set_text(l, "scrolling text");
    return l;
}

TEST_F(RenderTest, ScrollingLabelsAtTheirAnimationSteps) {
    make_display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* back_and_forth = long_label(lv_screen_active(), 0, LV_LABEL_LONG_SCROLL, 1000);
    lv_obj_t* circular = long_label(lv_screen_active(), 8, LV_LABEL_LONG_SCROLL_CIRCULAR, 1000);
    (void)back_and_forth;
    (void)circular;
    // Layout is computed first so the labels are sized before the first frame is compared.
    lv_obj_update_layout(lv_screen_active());
    expect_frame("label_scroll_t0");
    // Half-way through the first pass.
    advance(500);
    expect_frame("label_scroll_t500");
    // The back-and-forth one rests at its end, the circular one has started again.
    advance(700);
    expect_frame("label_scroll_t1200");
    // On the way back.
    advance(800);
    expect_frame("label_scroll_t2000");
}

TEST_F(RenderTest, WrapDotsAndClipLabels) {
    make_display(160, 80, LV_COLOR_FORMAT_L8);
    const lv_label_long_mode_t modes[] = {LV_LABEL_LONG_WRAP, LV_LABEL_LONG_DOT, LV_LABEL_LONG_CLIP};
    for(int i = 0; i < 3; i++) {
        // The boxes are 50 pixels wide at x = 2, 54, 106, and each label inside is 48 x 16, so all
        // three modes meet the same overflow.
        lv_obj_t* box = plain_box(lv_screen_active(), 2 + i * 52, 2, 50, 17, 0x303030);
        lv_obj_t* l = lv_label_create(box);
        lv_obj_set_size(l, 48, 16);
        lv_obj_set_style_text_color(l, lv_color_white(), 0);
        lv_label_set_long_mode(l, modes[i]);
        lv_label_set_text(l, "a long text in three words");
    }
    expect_frame("label_wrap_dot_clip");
}

TEST_F(RenderTest, FlexRowWithGapsAndGrowAndColumnReverse) {
    make_display(160, 80, LV_COLOR_FORMAT_L8);
    lv_obj_t* row = plain_box(lv_screen_active(), 0, 0, 160, 20, 0x202020);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    // With padding of 2 on each side the row's content is 156 wide. The two grow items share what
    // the fixed items and the 4-pixel gaps leave, in a 1:2 ratio.
    lv_obj_set_style_pad_all(row, 2, 0);
    lv_obj_set_style_pad_column(row, 4, 0);
    plain_box(row, 0, 0, 20, 16, 0xFFFFFF);
    lv_obj_set_flex_grow(plain_box(row, 0, 0, 10, 8, 0x808080), 1);
    lv_obj_set_flex_grow(plain_box(row, 0, 0, 10, 12, 0xB0B0B0), 2);
    plain_box(row, 0, 0, 30, 4, 0xFFFFFF);

    lv_obj_t* col = plain_box(lv_screen_active(), 0, 24, 60, 56, 0x202020);
    // Column reverse places the first child at the bottom.
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN_REVERSE);
    lv_obj_set_flex_align(col, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START);
    lv_obj_set_style_pad_row(col, 3, 0);
    // The widths step from 10 to 40 and each grey is 0x303030 brighter, so the order is visible in
    // the frame.
    for(int i = 0; i < 4; i++) plain_box(col, 0, 0, 10 + i * 10, 6, 0x404040 + 0x303030 * (uint32_t)i);

    lv_obj_t* wrap = plain_box(lv_screen_active(), 64, 24, 96, 56, 0x202020);
    lv_obj_set_flex_flow(wrap, LV_FLEX_FLOW_ROW_WRAP);
    lv_obj_set_flex_align(wrap, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_SPACE_EVENLY);
    lv_obj_set_style_pad_gap(wrap, 2, 0);
    // Heights cycle 6, 9, 12, so the wrapped lines contain items of different heights for the
    // centred cross alignment.
    for(int i = 0; i < 7; i++) plain_box(wrap, 0, 0, 20, 6 + (i % 3) * 3, 0xFFFFFF - 0x202020 * (uint32_t)i);
    expect_frame("flex_layouts");
}

} // namespace
