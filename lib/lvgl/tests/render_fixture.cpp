/*
 * Provides test fixtures around LVGL. LvglTest starts and stops LVGL for each test and drives its
 * tick from a static counter that the test advances. RenderTest adds a display that draws directly
 * into a full-frame vector owned by the fixture. It converts that memory into a PNG and compares
 * it with a stored reference. make_display must run before render, frame or expect_frame, because
 * they all use disp.
 */
#include "render_fixture.h"

#include <fstream>

#include "png_io.h"

// The counter is static because the tick callback is a captureless lambda that cannot reach the
// fixture object.
uint32_t LvglTest::now = 0;

void LvglTest::SetUp() {
    // The clock is reset in every test so that time does not carry over from the previous test.
    now = 1000;
    lv_init();
    // The lambda captures nothing, so it converts to the plain function pointer that LVGL takes.
    lv_tick_set_cb([] { return LvglTest::now; });
}

void LvglTest::TearDown() { lv_deinit(); }

void LvglTest::advance(uint32_t ms) {
    // The timer handler runs once per millisecond, so each timer fires at the millisecond it is
    // due. For example, advance(3) takes now from 1000 to 1003 with three handler calls.
    for(uint32_t i = 0; i < ms; i++) {
        now++;
        lv_timer_handler();
    }
}

lv_display_t* RenderTest::make_display(int32_t w, int32_t h, lv_color_format_t cf) {
    disp = lv_display_create(w, h);
    lv_display_set_color_format(disp, cf);
    // The buffer holds one whole frame: for example, 72 x 16 in L8 is 1152 bytes.
    buffer.assign((size_t)w * h * lv_color_format_get_size(cf), 0);
    lv_display_set_user_data(disp, this);
    // The callback finds its fixture through the display's user data set just above. LVGL treats a
    // flush as finished only after lv_display_flush_ready is called.
    lv_display_set_flush_cb(disp, [](lv_display_t* d, const lv_area_t*, uint8_t*) {
        static_cast<RenderTest*>(lv_display_get_user_data(d))->flushes++;
        lv_display_flush_ready(d);
    });
    // In direct mode LVGL draws in place in this full-frame buffer, so buffer always holds the
    // whole current frame that frame() reads.
    lv_display_set_buffers(disp, buffer.data(), nullptr, (uint32_t)buffer.size(), LV_DISPLAY_RENDER_MODE_DIRECT);
    return disp;
}

void RenderTest::render() { lv_refr_now(disp); }

PngImage RenderTest::frame() const {
    PngImage img;
    img.width = lv_display_get_horizontal_resolution(disp);
    img.height = lv_display_get_vertical_resolution(disp);
    // L8 becomes one grey channel; any other format is read as 3 bytes per pixel.
    bool grey = lv_display_get_color_format(disp) == LV_COLOR_FORMAT_L8;
    img.channels = grey ? 1 : 3;
    img.pixels.resize((size_t)img.width * img.height * img.channels);
    for(size_t i = 0; i < (size_t)img.width * img.height; i++) {
        if(grey) {
            img.pixels[i] = buffer[i];
        } else {
            // Frame memory is blue, green, red; PNG wants red first.
            img.pixels[i * 3] = buffer[i * 3 + 2];
            img.pixels[i * 3 + 1] = buffer[i * 3 + 1];
            img.pixels[i * 3 + 2] = buffer[i * 3];
        }
    }
    return img;
}

void RenderTest::expect_frame(const std::string& name) {
    render();
    PngImage actual = frame();
    std::string ref_path = std::string(LVGL_TESTDATA_DIR) + "/" + name + ".png";
    // These copies are written before the comparison so that they exist to look at even when the
    // test fails.
    png_write(name + ".actual.png", actual);
    png_write(name + ".x8.png", png_scale(actual, 8));
    PngImage expected;
    // A missing or unreadable reference is created from the actual frame, and the test fails.
    if(!png_read(ref_path, &expected)) {
        png_write(ref_path, actual);
        ADD_FAILURE() << "no reference for " << name << ": wrote " << ref_path << "; check it and run again";
        return;
    }
    // The sizes must match before the loop below indexes expected.pixels with the size of actual.
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    ASSERT_EQ(expected.channels, actual.channels);
    size_t diffs = 0;
    // Bytes are counted, not pixels, so one RGB pixel can add up to 3.
    for(size_t i = 0; i < actual.pixels.size(); i++) diffs += actual.pixels[i] != expected.pixels[i];
    EXPECT_EQ(diffs, 0u) << name << " differs from its reference in " << diffs << " values (see " << name << ".actual.png)";
}
