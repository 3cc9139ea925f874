// A full GUI frame: the updater's Install layout on both displays with their themes, every object
// redrawn into both frame buffers (frames per wall second).
#include "gui_layouts.h"

#include "lv_themes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Panel {
    lv_display_t* display;
    std::vector<uint8_t> buffer;
};

void make_panel(Panel* panel, int32_t w, int32_t h, lv_color_format_t cf, lv_theme_t* (*theme)(lv_display_t*)) {
    panel->display = lv_display_create(w, h);
    lv_display_set_color_format(panel->display, cf);
    panel->buffer.resize((size_t)w * h * lv_color_format_get_size(cf));
    lv_display_set_flush_cb(panel->display,
                            [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
    lv_display_set_buffers(panel->display, panel->buffer.data(), nullptr, (uint32_t)panel->buffer.size(),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_theme(panel->display, theme(panel->display));
    lv_obj_t* screen = lv_display_get_screen_active(panel->display);
    lv_theme_apply(screen);
}

void BM_GuiFrameBothDisplays(benchmark::State& state) {
    lv_init();
    Panel front, back;
    make_panel(&front, 72, 16, LV_COLOR_FORMAT_RGB888, lv_theme_front_alloc);
    make_panel(&back, 160, 80, LV_COLOR_FORMAT_L8, lv_theme_back_alloc);
    lv_obj_t* back_root = lv_obj_create(lv_display_get_screen_active(back.display));
    lv_obj_set_size(back_root, 148, 80);
    // The icon file is missing here, so the load-error image stands in for it.
    build_install_back(widget_alloc((Widget*)back_root), "/ext/none.bin");
    build_install_front(widget_alloc((Widget*)lv_display_get_screen_active(front.display)));
    for(auto _ : state) {
        for(Panel* p : {&front, &back}) {
            lv_obj_invalidate(lv_display_get_screen_active(p->display));
            lv_refr_now(p->display);
            benchmark::DoNotOptimize(p->buffer.data());
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    lv_deinit();
}
BENCHMARK(BM_GuiFrameBothDisplays);

} // namespace

BENCHMARK_MAIN();
