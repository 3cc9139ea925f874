// velmora-pack image and anim: the files it writes are read back by the GUI library's image decoder
// and by the animated-image widget, pixel by pixel, through the storage API over a host folder.
#include "gui_test_fixture.h"

#include "anim_image.h"
#include "pack_anim.h"
#include "pack_image.h"

#include <png.h>

#include <cstdio>

namespace {

// Channels in the same R, G, B, A order as PackPicture's bytes and the PNG data.
struct Rgba {
    uint8_t r, g, b, a;
};

// px must hold w * h entries row by row; the count is not checked here.
PackPicture picture(uint32_t w, uint32_t h, const std::vector<Rgba>& px) {
    PackPicture p;
    p.width = w;
    p.height = h;
    for(const Rgba& c : px) p.rgba.insert(p.rgba.end(), {c.r, c.g, c.b, c.a});
    return p;
}

// Runs the tool; returns its exit code and what it printed on standard error.
int run_pack(const std::string& args, std::string* err) {
    // The process id keeps concurrently running test binaries from sharing an error file.
    std::string errfile = "/tmp/pack_asset_test_err_" + std::to_string(getpid());
    int rc = std::system((std::string(VELMORA_PACK_BIN) + " " + args + " 2>" + errfile).c_str());
    std::ifstream in(errfile);
    err->assign(std::istreambuf_iterator<char>(in), {});
    std::remove(errfile.c_str());
    // Returns -1 when the tool did not exit normally, for example when it was killed by a signal.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// kHalfWhite exercises blending with alpha 0x80; kClear has alpha 0 with non-zero colour bytes, so
// formats that composite give black while ARGB8888 and I1 keep those bytes.
const Rgba kRed = {0xFF, 0, 0, 0xFF}, kGreen = {0, 0x80, 0, 0xFF}, kBlue = {0x10, 0x20, 0xF0, 0xFF},
           kHalfWhite = {0xFF, 0xFF, 0xFF, 0x80}, kClear = {0x12, 0x34, 0x56, 0}, kWhite = {0xFF, 0xFF, 0xFF, 0xFF};

class PackAsset : public GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        make_panel(true);
    }
    // Files written under root_ are read back through the storage API as "/ext" plus the same
    // relative path, as the loads below show.
    std::string host(const std::string& rel) { return root_ + rel; }
    // Writes 8-bit RGBA with packed rows; a failed ASSERT returns only from this helper, not from
    // the test.
    void write_png(const std::string& rel, const PackPicture& p) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = p.width;
        image.height = p.height;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&image, host(rel).c_str(), 0, p.rgba.data(), 0, nullptr)) << rel;
    }
};

struct ImageCase {
    const char* format;
    uint8_t cf;
    // The colour LVGL's decoder should give for a source pixel.
    Rgba (*expect)(Rgba);
};

// Uses the same LVGL mixing as the tool, so expected values match bit for bit, rounding included.
uint8_t over_black(uint8_t c, uint8_t a) { return lv_color_mix_channel(c, 0, a); }

TEST_F(PackAsset, ImagesDecodeToThePicturesPixelsInEveryFormat) {
    // Seven pixels wide: not a whole byte in I1, an odd stride everywhere else.
    const PackPicture colours = picture(7, 2, {kRed, kGreen, kBlue, kHalfWhite, kClear, kWhite, kRed,
                                               kWhite, kBlue, kGreen, kRed, kHalfWhite, kClear, kBlue});
    // Only kClear and kWhite appear, which fits I1; kClear comes first, so it becomes palette
    // entry 0 and kWhite entry 1.
    const PackPicture two = picture(7, 2, {kClear, kWhite, kWhite, kClear, kClear, kClear, kWhite,
                                           kWhite, kClear, kClear, kClear, kClear, kClear, kWhite});
    write_png("/colours.png", colours);
    write_png("/two.png", two);
    // ARGB8888 and I1 keep colour and alpha unchanged; RGB888 and L8 composite over black and
    // decode as opaque.
    const ImageCase cases[] = {
        {"ARGB8888", LV_COLOR_FORMAT_ARGB8888, [](Rgba c) { return c; }},
        {"RGB888", LV_COLOR_FORMAT_RGB888,
         [](Rgba c) { return Rgba{over_black(c.r, c.a), over_black(c.g, c.a), over_black(c.b, c.a), 0xFF}; }},
        {"L8", LV_COLOR_FORMAT_L8,
         [](Rgba c) {
             uint8_t l = lv_color_luminance(lv_color_make(over_black(c.r, c.a), over_black(c.g, c.a), over_black(c.b, c.a)));
             return Rgba{l, l, l, 0xFF};
         }},
        {"I1", LV_COLOR_FORMAT_I1, [](Rgba c) { return c; }},
    };
    for(const ImageCase& c : cases) {
        const bool indexed = c.cf == LV_COLOR_FORMAT_I1;
        // The colours picture has six distinct values, more than I1 holds, so I1 is tested with
        // the two-colour picture.
        const PackPicture& source = indexed ? two : colours;
        std::string err;
        std::string out = std::string("/") + c.format + ".bin";
        ASSERT_EQ(run_pack(std::string("image ") + host(indexed ? "/two.png" : "/colours.png") + " " + host(out) +
                               " --format " + c.format,
                           &err),
                  0)
            << err;
        lv_image_dsc_t* dsc = lv_image_decoder_load_file(("/ext" + out).c_str());
        ASSERT_NE(dsc, nullptr) << c.format;
        EXPECT_EQ(dsc->header.cf, c.cf);
        EXPECT_EQ(dsc->header.w, 7u);
        EXPECT_EQ(dsc->header.h, 2u);
        // Confirms that the header stride equals LVGL's own minimal stride for the format at width
        // 7.
        EXPECT_EQ(dsc->header.stride, lv_image_min_stride((lv_color_format_t)c.cf, 7));
        for(uint32_t y = 0; y < 2; y++) {
            for(uint32_t x = 0; x < 7; x++) {
                const uint8_t* s = &source.rgba[(y * 7 + x) * 4];
                Rgba want = c.expect(Rgba{s[0], s[1], s[2], s[3]});
                lv_color32_t got = lv_image_get_pixel(dsc, (int32_t)x, (int32_t)y);
                // Comparing vectors makes a failure print all four channels at once.
                EXPECT_EQ((std::vector<int>{got.red, got.green, got.blue, got.alpha}),
                          (std::vector<int>{want.r, want.g, want.b, want.a}))
                    << c.format << " at " << x << "," << y;
            }
        }
        lv_image_decoder_free_dsc(dsc);
    }
}

// Each failure exits with code 1 and prints exactly one line. After all three, x.bin must not
// exist, so a failed run leaves no output file.
TEST_F(PackAsset, RefusesWhatTheFormatCannotHoldWithOneLine) {
    write_png("/three.png", picture(3, 1, {kRed, kGreen, kBlue}));
    std::string err;
    EXPECT_EQ(run_pack("image " + host("/three.png") + " " + host("/x.bin") + " --format I1", &err), 1);
    EXPECT_EQ(err, "velmora-pack: I1 holds two colours; the picture has 3\n");
    // RGB565 is not one of the names pack_image_parse_format accepts.
    EXPECT_EQ(run_pack("image " + host("/three.png") + " " + host("/x.bin") + " --format RGB565", &err), 1);
    EXPECT_EQ(err, "velmora-pack: bad --format: RGB565\n");
    EXPECT_EQ(run_pack("image " + host("/missing.png") + " " + host("/x.bin") + " --format L8", &err), 1);
    EXPECT_NE(err.find("cannot read PNG"), std::string::npos) << err;
    EXPECT_FALSE(std::ifstream(host("/x.bin")).good());
}

TEST_F(PackAsset, AnimationsPlayInTheAnimatedImageWithTheirFramesInOrder) {
    // Grey frames become L8, coloured frames RGB888; frame i is filled with a value made from i.
    struct AnimCase {
        const char* name;
        bool colour;
        uint32_t bpp;
    };
    for(const AnimCase& c : {AnimCase{"grey", false, 1}, AnimCase{"colour", true, 3}}) {
        std::string args = "anim " + host(std::string("/") + c.name + ".anim") + " --fps 20";
        for(uint8_t f = 0; f < 3; f++) {
            // v is 0x40, 0x80 and 0xC0 for frames 0 to 2.
            uint8_t v = (uint8_t)(0x40 * (f + 1));
            // The coloured pixel has unequal channels, so Auto picks RGB888; the grey one gives
            // L8. No --format is passed.
            Rgba px = c.colour ? Rgba{v, (uint8_t)(v / 2), 0x11, 0xFF} : Rgba{v, v, v, 0xFF};
            std::string rel = std::string("/") + c.name + std::to_string(f) + ".png";
            write_png(rel, picture(4, 2, std::vector<Rgba>(8, px)));
            args += " " + host(rel);
        }
        std::string err;
        ASSERT_EQ(run_pack(args, &err), 0) << err;
        AnimImage* anim = anim_image_alloc(root());
        ASSERT_TRUE(anim_image_set_source(anim, ("/ext/" + std::string(c.name) + ".anim").c_str())) << log_;
        EXPECT_EQ(anim_image_get_frame_count(anim), 3u);
        EXPECT_EQ(anim_image_get_frame_rate(anim), 20u);
        // Each frame is 4x2 = 8 pixels of bpp bytes.
        EXPECT_EQ(anim->frame_size, 8u * c.bpp);
        for(uint8_t f = 0; f < 3; f++) {
            uint8_t v = (uint8_t)(0x40 * (f + 1));
            // The canvas holds B, G, R, so the coloured case expects 0x11, v / 2, v.
            std::vector<uint8_t> want = c.colour ? std::vector<uint8_t>{0x11, (uint8_t)(v / 2), v}
                                                 : std::vector<uint8_t>{v};
            // Every pixel of a frame is the same, so checking the first pixel of the canvas
            // identifies the frame.
            EXPECT_EQ(std::vector<uint8_t>(anim->canvas_buf, anim->canvas_buf + c.bpp), want) << c.name << f;
            // At 20 fps a frame lasts 1000 / 20 = 50 ms, so each advance should bring in the next
            // frame.
            advance(50);
        }
        anim_image_free(anim);
    }
}

TEST_F(PackAsset, AnimationsRefuseFramesTheDeviceWouldNotLoad) {
    struct SizeCase {
        uint32_t w, h;
        int code;
    };
    // 160x80 is accepted; one more column or one more row fails with code 1.
    for(const SizeCase& c : {SizeCase{160, 80, 0}, SizeCase{161, 80, 1}, SizeCase{160, 81, 1}}) {
        write_png("/big.png", picture(c.w, c.h, std::vector<Rgba>(size_t(c.w) * c.h, kWhite)));
        std::string err;
        // The same /big.png is overwritten for each case.
        EXPECT_EQ(run_pack("anim " + host("/big.anim") + " --fps 10 " + host("/big.png"), &err), c.code) << err;
        if(c.code != 0) {
            EXPECT_EQ(err, "velmora-pack: frames of " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                               " are larger than 160x80\n");
        }
    }
}

TEST_F(PackAsset, AnimationsRefuseMixedSizesAndFpsAbove100) {
    write_png("/a.png", picture(2, 2, std::vector<Rgba>(4, kWhite)));
    write_png("/b.png", picture(3, 2, std::vector<Rgba>(6, kWhite)));
    std::string err;
    EXPECT_EQ(run_pack("anim " + host("/x.anim") + " --fps 10 " + host("/a.png") + " " + host("/b.png"), &err), 1);
    // Frames are counted from zero, so frame 1 is the second PNG on the command line.
    EXPECT_EQ(err, "velmora-pack: frame 1 is not 2x2 like the first\n");
    EXPECT_EQ(run_pack("anim " + host("/x.anim") + " --fps 101 " + host("/a.png"), &err), 1);
    // The wording differs from pack_anim_encode's "fps above" message, so this fps is refused by
    // the tool's own argument check before encoding.
    EXPECT_EQ(err, "velmora-pack: bad fps: 101\n");
    EXPECT_EQ(run_pack("anim " + host("/x.anim") + " --fps 10", &err), 1);
    EXPECT_EQ(err, "velmora-pack: an animation needs at least one frame\n");
    // fps 100 is the most the widget plays.
    EXPECT_EQ(run_pack("anim " + host("/x.anim") + " --fps 100 " + host("/a.png"), &err), 0) << err;
}

} // namespace
