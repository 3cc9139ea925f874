// Full-frame rendering of a busy screen on each panel's display (frames per wall second).
#include <benchmark/benchmark.h>

#include <vector>

#include "lvgl.h"

namespace {

// Stacks three labels and a rounded gradient bar in a flex column, then overlaps half the width
// with an additively blended box. Each frame therefore draws text, gradients, radius and a
// non-normal blend.
void build_busy_screen(int32_t w, int32_t h) {
    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    lv_obj_t* col = lv_obj_create(scr);
    lv_obj_set_size(col, w, h);
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(col, 1, 0);
    for(int i = 0; i < 3; i++) {
        lv_obj_t* label = lv_label_create(col);
        lv_label_set_text(label, "Installing firmware 42%");
        lv_obj_set_style_text_color(label, lv_color_white(), 0);
    }
    lv_obj_t* bar = lv_bar_create(col);
    lv_obj_set_size(bar, LV_PCT(100), 4);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x333333), 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(bar, 2, 0);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x104224), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x16A34A), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_bar_set_value(bar, 42, LV_ANIM_OFF);
    // The wave box is a later child of the screen, so it is drawn over the column and blends into
    // it.
    lv_obj_t* wave = lv_obj_create(scr);
    lv_obj_set_size(wave, w / 2, h);
    lv_obj_set_style_bg_color(wave, lv_color_hex(0x2040A0), 0);
    lv_obj_set_style_bg_opa(wave, LV_OPA_COVER, 0);
    lv_obj_set_style_blend_mode(wave, LV_BLEND_MODE_ADDITIVE, 0);
}

void render_busy_screen(benchmark::State& state, int32_t w, int32_t h, lv_color_format_t cf) {
    // Each benchmark initialises the library itself and deinitialises it at the end, so the two
    // benchmarks do not share objects or displays.
    lv_init();
    lv_display_t* disp = lv_display_create(w, h);
    lv_display_set_color_format(disp, cf);
    // Direct render mode needs a buffer of the whole frame: width times height times bytes per
    // pixel of the format.
    std::vector<uint8_t> buf((size_t)w * h * lv_color_format_get_size(cf));
    // The callback only reports the flush as finished, so the timing covers rendering without any
    // transfer.
    lv_display_set_flush_cb(disp, [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
    lv_display_set_buffers(disp, buf.data(), nullptr, (uint32_t)buf.size(), LV_DISPLAY_RENDER_MODE_DIRECT);
    build_busy_screen(w, h);
    for(auto _ : state) {
        // Invalidating the whole screen makes every iteration redraw the full frame; otherwise
        // nothing would be dirty after the first.
        lv_obj_invalidate(lv_screen_active());
        lv_refr_now(disp);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides the iteration count by elapsed seconds, giving frames per second.
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    lv_deinit();
}

void BM_FrontRgb888_72x16(benchmark::State& state) { render_busy_screen(state, 72, 16, LV_COLOR_FORMAT_RGB888); }
void BM_BackL8_160x80(benchmark::State& state) { render_busy_screen(state, 160, 80, LV_COLOR_FORMAT_L8); }
BENCHMARK(BM_FrontRgb888_72x16);
BENCHMARK(BM_BackL8_160x80);

} // namespace

BENCHMARK_MAIN();
