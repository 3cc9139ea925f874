// QR code encoder and widget: the arithmetic against published values, the symbols against zbarimg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_fixture.h"
#include "src/libs/qrcode/lv_qrcode_encoder.h"
#include "zbar_decode.h"

namespace {

// Finds the discrete logarithm base 2 of v by stepping p through 2^0, 2^1, ... 2^254 with
// lv_qrcode_gf_mul and returning the first exponent whose power equals v. For example, v = 1 gives
// 0 and v = 2 gives 1. A value never reached in the 255 steps yields 0xFF, which no expected
// exponent list contains.
uint8_t gf_log(uint8_t v) {
    uint8_t p = 1;
    for(int e = 0; e < 255; e++, p = lv_qrcode_gf_mul(p, 2)) {
        if(p == v) return (uint8_t)e;
    }
    return 0xFF;
}

// Coefficients are compared as exponents of alpha rather than raw bytes, so the expected lists can
// be read straight from the published log form. The monic x^degree term is not stored, which is
// why exactly degree slots are filled.
TEST(QrCodeEncoder, GeneratorPolynomialsMatchThePublishedExponents) {
    struct Case {
        uint8_t degree;
        std::vector<uint8_t> alpha_exponents; // of x^(degree-1) .. x^0
    };
    const Case cases[] = {
        {7, {87, 229, 146, 149, 238, 102, 21}},
        {10, {251, 67, 46, 61, 118, 70, 64, 94, 32, 45}},
    };
    for(const Case& c : cases) {
        std::vector<uint8_t> coef(c.degree);
        lv_qrcode_rs_generator(c.degree, coef.data());
        std::vector<uint8_t> exponents;
        // Each coefficient is mapped through gf_log, so a zero or a wrong byte shows up as a
        // mismatched exponent, not a silent pass.
        for(uint8_t v : coef) exponents.push_back(gf_log(v));
        EXPECT_EQ(exponents, c.alpha_exponents) << "degree " << int(c.degree);
    }
}

TEST(QrCodeEncoder, ReedSolomonCodewordsOfAKnownBlock) {
    // "HELLO WORLD" as a 1-M symbol: its 16 data codewords and 10 error correction codewords.
    const uint8_t data[] = {32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17};
    const uint8_t expected[] = {196, 35, 39, 119, 235, 215, 231, 226, 93, 23};
    // Both arrays have degree 10, matching the ten error correction codewords of a 1-M block.
    uint8_t gen[10], ecc[10];
    lv_qrcode_rs_generator(10, gen);
    // The remainder left after dividing the sixteen data codewords by the degree-10 generator is
    // the block's error correction, checked byte by byte.
    lv_qrcode_rs_remainder(data, sizeof(data), gen, 10, ecc);
    EXPECT_EQ(std::vector<uint8_t>(ecc, ecc + 10), std::vector<uint8_t>(expected, expected + 10));
}

// Each format word is a 15-bit value built from the level and the mask. The rows cover all four
// levels at mask 0 and then two other masks, so both fields are exercised.
TEST(QrCodeEncoder, FormatAndVersionInformation) {
    struct Format {
        lv_qrcode_ecc_t ecc;
        uint8_t mask;
        uint16_t bits;
    };
    const Format formats[] = {
        {LV_QRCODE_ECC_LOW, 0, 0b111011111000100},      {LV_QRCODE_ECC_MEDIUM, 0, 0b101010000010010},
        {LV_QRCODE_ECC_QUARTILE, 0, 0b011010101011111}, {LV_QRCODE_ECC_HIGH, 0, 0b001011010001001},
        {LV_QRCODE_ECC_LOW, 6, 0b110110001000001},      {LV_QRCODE_ECC_HIGH, 7, 0b000100000111011},
    };
    for(const Format& f : formats) EXPECT_EQ(lv_qrcode_format_bits(f.ecc, f.mask), f.bits) << f.ecc << "/" << int(f.mask);
    // Version information exists only from version 7 up; the test checks the first such version
    // and the last.
    EXPECT_EQ(lv_qrcode_version_bits(7), 0b000111110010010100u);
    EXPECT_EQ(lv_qrcode_version_bits(40), 0b101000110001101001u);
}

// The counts are the total data codewords summed over all blocks. Version 40 at every level covers
// the largest block tables.
TEST(QrCodeEncoder, DataCapacityOfSymbols) {
    struct Case {
        uint8_t version;
        lv_qrcode_ecc_t ecc;
        uint32_t data_codewords;
    };
    const Case cases[] = {
        {1, LV_QRCODE_ECC_LOW, 19},     {1, LV_QRCODE_ECC_MEDIUM, 16}, {1, LV_QRCODE_ECC_QUARTILE, 13},
        {1, LV_QRCODE_ECC_HIGH, 9},     {2, LV_QRCODE_ECC_MEDIUM, 28}, {7, LV_QRCODE_ECC_MEDIUM, 124},
        {10, LV_QRCODE_ECC_MEDIUM, 216}, {40, LV_QRCODE_ECC_MEDIUM, 2334}, {40, LV_QRCODE_ECC_QUARTILE, 1666}, {40, LV_QRCODE_ECC_LOW, 2956},
        {40, LV_QRCODE_ECC_HIGH, 1276},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(lv_qrcode_data_codewords(c.version, c.ecc), c.data_codewords) << int(c.version) << "/" << c.ecc;
    }
}

// Picks the smallest version: the largest byte-mode payload of a version at medium level still
// fits it, one byte more needs the next version; beyond the largest symbol nothing is made.
TEST(QrCodeEncoder, VersionFollowsTheLength) {
    struct Case {
        size_t len;
        lv_qrcode_ecc_t ecc;
        int version; // 0: does not fit
    };
    // The limits follow from a 12-bit byte-mode header (4-bit mode, 8-bit count). 1-M has 16
    // codewords = 128 bits, and 128 - 12 = 116 bits hold 14 whole bytes, so 15 bytes move to
    // version 2. 7-M gives (992 - 12) / 8 = 122. From version 10 the count is 16 bits, so 40-M
    // gives (18672 - 20) / 8 = 2331 and 40-L gives 2953.
    const Case cases[] = {
        {0, LV_QRCODE_ECC_MEDIUM, 1},    {14, LV_QRCODE_ECC_MEDIUM, 1},   {15, LV_QRCODE_ECC_MEDIUM, 2},
        {122, LV_QRCODE_ECC_MEDIUM, 7},  {123, LV_QRCODE_ECC_MEDIUM, 8},  {213, LV_QRCODE_ECC_MEDIUM, 10},
        {2331, LV_QRCODE_ECC_MEDIUM, 40}, {2332, LV_QRCODE_ECC_MEDIUM, 0}, {2953, LV_QRCODE_ECC_LOW, 40},
        {2954, LV_QRCODE_ECC_LOW, 0},    {100000, LV_QRCODE_ECC_LOW, 0},
    };
    for(const Case& c : cases) {
        // Every byte is 'a', so only the length decides the version.
        std::vector<uint8_t> data(c.len, 'a');
        lv_qrcode_matrix_t m;
        // Boost is off, so the level stays as requested and only the version can vary.
        lv_result_t res = lv_qrcode_encode(data.data(), data.size(), c.ecc, false, LV_QRCODE_MASK_AUTO, &m);
        // A failed encode maps to 0, so a single comparison covers both the fitting and the
        // non-fitting cases.
        EXPECT_EQ(res == LV_RESULT_OK ? m.version : 0, c.version) << c.len << " bytes";
        if(res == LV_RESULT_OK) {
            // Each version adds 4 modules per side: 21 at version 1, 177 at version 40.
            EXPECT_EQ(m.size, 17 + 4 * m.version);
            lv_qrcode_matrix_free(&m);
        } else {
            // A failed encode leaves no module buffer, so there is nothing to free.
            EXPECT_EQ(m.modules, nullptr);
        }
    }
}

TEST(QrCodeEncoder, BoostRaisesTheLevelWithinTheSameVersion) {
    // 1-H has 9 data codewords: 72 - 12 header bits = 60 bits, which is 7 whole bytes. The two
    // bytes fit at every level, so boost can raise the level to the top without leaving version 1.
    const std::string text = "hi"; // 1-H holds 7 bytes
    lv_qrcode_matrix_t m;
    ASSERT_EQ(lv_qrcode_encode((const uint8_t*)text.data(), text.size(), LV_QRCODE_ECC_MEDIUM, true,
                               LV_QRCODE_MASK_AUTO, &m),
              LV_RESULT_OK);
    EXPECT_EQ(m.version, 1);
    EXPECT_EQ(m.ecc, LV_QRCODE_ECC_HIGH);
    lv_qrcode_matrix_free(&m);
}

// The symbol drawn `scale` pixels a module with a four-module quiet zone, as zbarimg reads it.
PngImage matrix_picture(const lv_qrcode_matrix_t& m, int scale) {
    const int quiet = 4;
    PngImage img;
    // The side is (modules + 8 quiet modules) times scale; version 1 at scale 2 gives (21 + 8) * 2
    // = 58 pixels.
    img.width = img.height = (m.size + 2 * quiet) * scale;
    img.channels = 1;
    // The image starts white, and only dark modules are painted black.
    img.pixels.assign((size_t)img.width * img.height, 0xFF);
    for(int y = 0; y < img.height; y++) {
        for(int x = 0; x < img.width; x++) {
            // x / scale - quiet maps a pixel to module coordinates, so quiet-zone pixels map to
            // -4..-1 or to size..size+3. They stay white only because lv_qrcode_matrix_get reports
            // those coordinates as light.
            if(lv_qrcode_matrix_get(&m, x / scale - quiet, y / scale - quiet)) img.pixels[(size_t)y * img.width + x] = 0;
        }
    }
    return img;
}

std::string payload(size_t len) {
    std::string s;
    // Index i*7 mod 48 walks the 48-character alphabet. Because 7 and 48 share no factor, every
    // run of 48 bytes uses each character once, and the text is the same on every run.
    for(size_t i = 0; i < len; i++) s += (char)("Velmora-0123456789abcdefghijklmnopqrstuvwxyz/.:?"[(i * 7) % 48]);
    return s;
}

// Symbols of given texts, levels and masks, and what zbarimg reads from them.
struct Batch {
    std::vector<PngImage> pictures;
    std::vector<std::string> expected;
    // Adds the symbol of `text`; its version, or 0 when it was not made.
    int add(const std::string& text, lv_qrcode_ecc_t ecc, uint8_t mask, int scale) {
        lv_qrcode_matrix_t m;
        // A failed encode returns 0 before anything is pushed, so pictures and expected stay the
        // same length and in the same order.
        if(lv_qrcode_encode((const uint8_t*)text.data(), text.size(), ecc, false, mask, &m) != LV_RESULT_OK) return 0;
        pictures.push_back(matrix_picture(m, scale));
        expected.push_back(text);
        int version = m.version;
        // The matrix is freed once its picture is drawn; the picture holds its own pixels.
        lv_qrcode_matrix_free(&m);
        return version;
    }
    // All pictures are decoded in one call, and the results must match the texts in the order they
    // were added.
    void expect_decoded(const std::string& name) const { EXPECT_EQ(zbar_decode_all(pictures, name), expected); }
};

// Every version, each filled to the last byte at one of the four levels in turn: the block tables,
// alignment positions, version information (7 and up) and 16-bit counts (10 and up).
TEST(QrCodeEncoder, ZbarReadsEveryVersionFilledToCapacity) {
    Batch batch;
    for(int version = LV_QRCODE_VERSION_MIN; version <= LV_QRCODE_VERSION_MAX; version++) {
        // version % 4 cycles the level through the enum's four values, so each level appears about
        // ten times across the 40 versions.
        lv_qrcode_ecc_t ecc = (lv_qrcode_ecc_t)(version % 4);
        // The header is the 4-bit byte-mode indicator plus a count field of 8 bits up to version 9
        // and 16 bits from version 10.
        uint32_t header_bits = 4 + (version <= 9 ? 8 : 16);
        // Rounding down the bits left after the header gives the byte capacity. The header is
        // never a whole number of bytes, so this is D - 2 codewords with a 12-bit header and D - 3
        // with a 20-bit one; for example, 16 codewords give (128 - 12) / 8 = 14.
        size_t capacity = (lv_qrcode_data_codewords((uint8_t)version, ecc) * 8 - header_bits) / 8;
        // Filled to the last byte, the payload must still select exactly this version, which
        // checks the capacity table against the encoder's own choice.
        EXPECT_EQ(batch.add(payload(capacity), ecc, LV_QRCODE_MASK_AUTO, 2), version) << capacity << " bytes";
    }
    batch.expect_decoded("qr_versions");
}

TEST(QrCodeEncoder, ZbarReadsEveryMaskAndLevel) {
    Batch batch;
    // The same 60-byte text is forced through each of the eight masks at quartile level, so every
    // mask pattern is read back.
    for(uint8_t mask = 0; mask < 8; mask++) batch.add(payload(60), LV_QRCODE_ECC_QUARTILE, mask, 3);
    // Enough data for blocks of two lengths at each level.
    for(int ecc = LV_QRCODE_ECC_LOW; ecc <= LV_QRCODE_ECC_HIGH; ecc++) {
        batch.add(payload(110), (lv_qrcode_ecc_t)ecc, LV_QRCODE_MASK_AUTO, 3);
    }
    batch.expect_decoded("qr_masks_levels");
}

class QrCodeWidget : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The lambda captures nothing so that it can convert to the plain function pointer the log
        // callback takes; this is why log is a static member.
        lv_log_register_print_cb([](lv_log_level_t, const char* line) { log += line; });
        // Cleared after registering, so lines from earlier tests are never searched.
        log.clear();
    }
    // A screen of the light colour with the code in its middle.
    lv_obj_t* make_code(int32_t display_side, int32_t size) {
        make_display(display_side, display_side, LV_COLOR_FORMAT_RGB888);
        // A covering white background means any pixel the widget does not paint reads as white,
        // which the empty-picture test counts on.
        lv_obj_set_style_bg_color(lv_screen_active(), lv_color_white(), 0);
        lv_obj_set_style_bg_opa(lv_screen_active(), LV_OPA_COVER, 0);
        lv_obj_t* qr = lv_qrcode_create(lv_screen_active());
        lv_qrcode_set_size(qr, size);
        lv_obj_center(qr);
        return qr;
    }
    size_t count_pixels(lv_color_t c) const {
        size_t n = 0;
        // Pixels are stored blue, green, red, three bytes each, so a colour matches only when all
        // three bytes agree.
        for(size_t i = 0; i + 2 < buffer.size(); i += 3) n += buffer[i] == c.blue && buffer[i + 1] == c.green && buffer[i + 2] == c.red;
        return n;
    }
    static std::string log;
};
std::string QrCodeWidget::log;

TEST_F(QrCodeWidget, DrawsADecodableCodeScaledIntoItsSize) {
    lv_obj_t* qr = make_code(120, 100);
    const std::string url = "https://velmora.example/update?id=0123456789";
    ASSERT_EQ(lv_qrcode_update(qr, url.data(), (uint32_t)url.size()), LV_RESULT_OK);
    render();
    // Layout is updated so the width and height read back are the final, centred size.
    lv_obj_update_layout(qr);
    EXPECT_EQ(lv_obj_get_width(qr), 100);
    EXPECT_EQ(lv_obj_get_height(qr), 100);
    EXPECT_EQ(zbar_decode(png_scale(frame(), 2), "qrcode_widget"), url);
}

TEST_F(QrCodeWidget, UsesItsColoursAndQuietZone) {
    lv_obj_t* qr = make_code(60, 60);
    lv_qrcode_set_quiet_zone(qr, true);
    const lv_color_t dark = lv_color_make(0x10, 0x20, 0x80), light = lv_color_make(0xF0, 0xE0, 0x40);
    lv_qrcode_set_dark_color(qr, dark);
    lv_qrcode_set_light_color(qr, light);
    ASSERT_EQ(lv_qrcode_update(qr, "A", 1), LV_RESULT_OK);
    render();
    // Version 1 with its quiet zone is 29 modules: 2 pixels each, the 21 modules of the code start at
    // (60 - 42) / 2 = 9.
    EXPECT_EQ(count_pixels(dark) + count_pixels(light), 60u * 60u);
    auto px = [&](int x, int y) {
        const uint8_t* p = &buffer[((size_t)y * 60 + x) * 3];
        // The stored bytes are reversed into red, green, blue before comparison.
        return lv_color_eq(lv_color_make(p[2], p[1], p[0]), dark);
    };
    // (8, 8) is one pixel before the code starts at 9, inside the quiet zone.
    EXPECT_FALSE(px(8, 8));
    EXPECT_TRUE(px(9, 9)) << "top-left finder";
    // The code spans pixels 9..50 (9 + 42 - 1), so 50 is the finder's last column and 51 is quiet
    // zone.
    EXPECT_TRUE(px(50, 9)) << "top-right finder";
    EXPECT_TRUE(px(9, 50)) << "bottom-left finder";
    EXPECT_FALSE(px(51, 9));
    EXPECT_FALSE(px(9, 51));
    EXPECT_EQ(zbar_decode(png_scale(frame(), 4), "qrcode_colours"), "A");
}

TEST_F(QrCodeWidget, DataThatDoesNotFitLeavesAnEmptyPicture) {
    struct Case {
        size_t len;
        int32_t size;
        const char* logged;
    };
    const Case cases[] = {
        {2332, 200, "do not fit a QR code"}, // beyond version 40 at medium level
        {200, 40, "does not fit 40 pixels"}, // version 10 has 57 modules
    };
    for(const Case& c : cases) {
        lv_obj_t* qr = make_code(200, c.size);
        std::string data(c.len, 'x');
        // A valid code is drawn first, so the test also proves that a failed update clears the
        // previous symbol.
        ASSERT_EQ(lv_qrcode_update(qr, "ok", 2), LV_RESULT_OK);
        // Only the failing update's messages are searched.
        log.clear();
        // In the second case, 57 modules in 40 pixels would leave less than one pixel per module.
        EXPECT_EQ(lv_qrcode_update(qr, data.data(), (uint32_t)data.size()), LV_RESULT_INVALID);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        render();
        EXPECT_EQ(count_pixels(lv_color_white()), 200u * 200u) << "the old code is gone too";
        // make_code creates a new display each round, so the previous one is deleted before the
        // next.
        lv_display_delete(disp);
    }
}

} // namespace
