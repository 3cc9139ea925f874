#pragma once
// Host fixture for the widget tests: the GUI library with a display and its theme, the storage API
// over a fresh host folder as "/ext" behind LVGL's file driver, a capture of the log, and writers
// for the card files the widgets read (".anim" animations and LVGL binary images).
#include "render_fixture.h"
#include "log_capture.h"
#include "storage_host.h"

#include "lv_storage_driver.h"
#include "lv_themes.h"

#include "tavo/core/log.h"
#include "widget.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Bytes of a ".anim" file: every pixel of frame i has the value `fill(i)` in each channel.
inline std::vector<uint8_t> anim_file(uint32_t fps, uint32_t bpp, uint32_t w, uint32_t h, uint32_t frames,
                                      uint8_t (*fill)(uint32_t) = nullptr, uint32_t magic = 105,
                                      uint32_t version = 0) {
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
        for(int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    };
    for(uint32_t v : {magic, version, fps, bpp, w, h, frames}) put32(v);
    for(uint32_t f = 0; f < frames; f++) {
        uint8_t value = fill ? fill(f) : (uint8_t)f;
        out.insert(out.end(), (size_t)w * h * bpp, value);
    }
    return out;
}

// An LVGL binary image file: 12-byte header, palette for indexed formats, rows.
inline std::vector<uint8_t> lvgl_image_file(lv_color_format_t cf, uint32_t w, uint32_t h,
                                            const std::vector<uint8_t>& data) {
    uint32_t stride = lv_image_min_stride(cf, w);
    std::vector<uint8_t> out = {LV_IMAGE_HEADER_MAGIC, (uint8_t)cf, 0, 0, (uint8_t)w, (uint8_t)(w >> 8),
                                (uint8_t)h, (uint8_t)(h >> 8), (uint8_t)stride, (uint8_t)(stride >> 8), 0, 0};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class GuiRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        char tmpl[] = "/tmp/velmora_gui_XXXXXX";
        root_ = mkdtemp(tmpl);
        storage_ = storage_host_alloc(root_.c_str(), nullptr);
        lv_storage_driver_init();
        tavo_log_set_level(TavoLogLevelDebug);
        tavo_log_add_handler(log_capture(&log_));
    }
    void TearDown() override {
        RenderTest::TearDown();
        tavo_log_remove_handler(log_capture(&log_));
        storage_host_free(storage_);
        ASSERT_EQ(system(("rm -rf " + root_).c_str()), 0);
    }
    // The back display (160 x 80 grey) or the front one (72 x 16 colour), with its theme.
    lv_obj_t* make_panel(bool back) {
        make_display(back ? 160 : 72, back ? 80 : 16, back ? LV_COLOR_FORMAT_L8 : LV_COLOR_FORMAT_RGB888);
        lv_display_set_theme(disp, back ? lv_theme_back_alloc(disp) : lv_theme_front_alloc(disp));
        lv_obj_t* scr = lv_screen_active();
        lv_theme_apply(scr);
        lv_obj_remove_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
        return scr;
    }
    // A plain object like the GUI's layer roots, for widgets to be created under.
    Widget* root() { return reinterpret_cast<Widget*>(lv_screen_active()); }
    void put(const std::string& rel, const std::vector<uint8_t>& data) {
        std::string host = root_ + rel;
        ASSERT_EQ(system(("mkdir -p '" + host.substr(0, host.rfind('/')) + "'").c_str()), 0);
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    bool logged(const std::string& text) const { return log_.find(text) != std::string::npos; }

    std::string root_;
    Storage* storage_ = nullptr;
    std::string log_;
};
