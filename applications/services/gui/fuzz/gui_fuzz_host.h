// Set-up shared by the GUI fuzz targets, made once per process: the GUI library with both panels
// (back 160 x 80 grey, front 72 x 16 colour), its clock under the target's control, and LVGL's file
// driver over a storage in memory where each run puts its input as "/ext/input".
#pragma once

#include "fuzz_storage.h"
#include "lv_storage_driver.h"
#include "lvgl.h"
#include "widget.h"

#include <vector>

class GuiFuzzHost {
public:
    GuiFuzzHost() {
        lv_init();
        lv_tick_set_cb([] { return now_; });
        lv_storage_driver_init();
        back_ = make_display(160, 80, LV_COLOR_FORMAT_L8, &back_buffer_);
        front_ = make_display(72, 16, LV_COLOR_FORMAT_RGB888, &front_buffer_);
    }
    // Puts the input at "/ext/input".
    void put_input(const uint8_t* data, size_t size) { storage_.write("input", data, size); }
    // A panel's screen, as the parent of widgets.
    Widget* screen(bool back) { return reinterpret_cast<Widget*>(lv_display_get_screen_active(back ? back_ : front_)); }
    // Advances the clock by `ms`, running the library's timers at each millisecond.
    void advance(uint32_t ms) {
        for(uint32_t i = 0; i < ms; i++) {
            now_++;
            lv_timer_handler();
        }
    }
    // Lays out and draws both panels now.
    void render() {
        lv_refr_now(back_);
        lv_refr_now(front_);
    }

private:
    static lv_display_t* make_display(int32_t w, int32_t h, lv_color_format_t cf, std::vector<uint8_t>* buffer) {
        lv_display_t* disp = lv_display_create(w, h);
        lv_display_set_color_format(disp, cf);
        buffer->assign((size_t)w * h * lv_color_format_get_size(cf), 0);
        lv_display_set_flush_cb(disp, [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
        lv_display_set_buffers(disp, buffer->data(), nullptr, (uint32_t)buffer->size(), LV_DISPLAY_RENDER_MODE_DIRECT);
        return disp;
    }

    static inline uint32_t now_ = 1000;
    FuzzStorage storage_;
    std::vector<uint8_t> back_buffer_;
    std::vector<uint8_t> front_buffer_;
    lv_display_t* back_ = nullptr;
    lv_display_t* front_ = nullptr;
};
