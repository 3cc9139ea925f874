// The five fonts: their line metrics, that every printable character has a glyph inside the line,
// and each font's glyph run compared with its reviewed reference picture.
#include "lv_addons_fonts.h"
#include "render_fixture.h"

#include <string>

namespace {

struct FontCase {
    const char* name;
    const lv_font_t* font;
    int32_t line_height;
    int32_t base_line;
    bool has_arrows;
};

const FontCase kFonts[] = {
    {"tiny_6", &lv_font_tiny_6, 5, 1, false},
    {"tiny5_8", &lv_font_tiny5_8, 7, 1, true},
    {"ark_regular_10", &lv_font_ark_regular_10, 10, 2, true},
    {"ark_numerals_regular_10", &lv_font_ark_numerals_regular_10, 7, 0, true},
    {"ark_regular_20", &lv_font_ark_regular_20, 20, 4, true},
};

// The list arrows of the menus and dialogs: U+25B6, U+25B9, U+25C3.
const uint32_t kArrows[] = {0x25B6, 0x25B9, 0x25C3};

// Only the numeral font, the one whose base line is 0, uses this, to excuse glyphs that may reach
// below its line.
bool has_descender(uint32_t c) { return c == 'g' || c == 'j' || c == 'p' || c == 'q' || c == 'y'; }

TEST(LvAddonsFonts, LineHeightsAndBaseLines) {
    for(const FontCase& f : kFonts) {
        EXPECT_EQ(lv_font_get_line_height(f.font), f.line_height) << f.name;
        EXPECT_EQ(f.font->base_line, f.base_line) << f.name;
    }
}

TEST(LvAddonsFonts, EveryPrintableCharacterHasAGlyphInsideTheLine) {
    for(const FontCase& f : kFonts) {
        // 0x20 to 0x7E is the space through the tilde. ASSERT stops at the first missing glyph,
        // because the descriptor would be left unfilled.
        for(uint32_t c = 0x20; c < 0x7F; c++) {
            lv_font_glyph_dsc_t g;
            ASSERT_TRUE(lv_font_get_glyph_dsc(f.font, &g, c, 0)) << f.name << " '" << (char)c << "'";
            EXPECT_GT(g.adv_w, 0) << f.name << " '" << (char)c << "'";
            // The advance must reach past the right edge of the glyph's box, so the next glyph
            // never overlaps it.
            EXPECT_GE(g.adv_w, g.ofs_x + g.box_w) << f.name << " '" << (char)c << "'";
            if(c == ' ') {
                // A space draws nothing, so its box must have a width or a height of zero.
                EXPECT_EQ(g.box_w * g.box_h, 0) << f.name;
                continue;
            }
            EXPECT_LE(g.ofs_y + g.box_h, f.line_height - f.base_line) << f.name << " '" << (char)c << "' too tall";
            // The numeral font borrows its letters, whose descenders reach below its line.
            bool borrowed_descender = f.base_line == 0 && (has_descender(c) || c == ',' || c == ';' || c == '|' || c == '_');
            if(!borrowed_descender) {
                // A glyph may reach below the base line by at most base_line pixels. For
                // ark_regular_20 that means ofs_y must be -4 or more.
                EXPECT_GE(g.ofs_y, -f.base_line) << f.name << " '" << (char)c << "' too deep";
            }
        }
        for(uint32_t arrow : kArrows) {
            lv_font_glyph_dsc_t g;
            // The lookup must succeed exactly when the font is marked as having arrows, so tiny_6
            // must not carry any of the three.
            EXPECT_EQ(lv_font_get_glyph_dsc(f.font, &g, arrow, 0), f.has_arrows) << f.name << " U+" << std::hex << arrow;
        }
    }
}

TEST(LvAddonsFonts, TheNumeralsKeepOneWidth) {
    // Each digit '1' to '9' must have the same width as '0'.
    uint16_t w = lv_font_get_glyph_width(&lv_font_ark_numerals_regular_10, '0', 0);
    for(uint32_t c = '1'; c <= '9'; c++) EXPECT_EQ(lv_font_get_glyph_width(&lv_font_ark_numerals_regular_10, c, 0), w);
}

class LvAddonsFontRender : public RenderTest {};

TEST_F(LvAddonsFontRender, GlyphRunOfEachFont) {
    // Printable ASCII in three lines, plus a fourth line that opens with three escaped multi-byte
    // characters before the sample phrases.
    const char* text =
        " !\"#$%&'()*+,-./0123456789:;<=>?\n"
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\n"
        "`abcdefghijklmnopqrstuvwxyz{|}~\n"
        "\xE2\x96\xB6\xE2\x96\xB9\xE2\x97\x83 Installing (100%) Restarting device...";
    for(const FontCase& f : kFonts) {
        lv_point_t size;
        // Measured with no letter or line spacing and no width limit, so the lines are never
        // wrapped. The display is then the text size plus a one-pixel border, and the label sits
        // at (1,1).
        lv_text_get_size(&size, text, f.font, 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
        make_display(size.x + 2, size.y + 2, LV_COLOR_FORMAT_L8);
        lv_obj_t* label = lv_label_create(lv_screen_active());
        lv_obj_set_style_text_font(label, f.font, 0);
        lv_obj_set_style_text_color(label, lv_color_white(), 0);
        lv_obj_set_pos(label, 1, 1);
        lv_label_set_text_static(label, text);
        // Compared with the reference named "font_" plus the font name. The display is deleted
        // every time, so each font renders on a fresh one.
        expect_frame(std::string("font_") + f.name);
        lv_display_delete(disp);
    }
}

} // namespace
