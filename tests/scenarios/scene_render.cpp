/*
 * Renders the executor's Fail scene on the host and returns the back panel's 160 x 80 L8 frame. It
 * builds a temporary storage root, with the updater's assets under apps_assets/updater when given,
 * and starts LVGL on a display that draws straight into a local buffer. The scene manager is then
 * moved to the Fail scene with the status text, the screen is drawn once and the buffer copied
 * out. Finally everything, the temporary folder included, is freed.
 */
#include "scene_render.h"

#include "lv_storage_driver.h"
#include "lv_themes.h"
#include "storage_host.h"

#include "scenes/update_executor_scene.h"
#include "update_executor_i.h"

#include <cstdlib>
#include <filesystem>

// The GUI service's lock, for scenes run without the service: the caller is the only thread.
extern "C" void gui_lock(Gui*) {}
extern "C" void gui_unlock(Gui*) {}

namespace {
// Nothing changes this value, so LVGL's clock stays at zero for the whole render.
uint32_t g_tick = 0;
}

std::vector<uint8_t> scene_render_fail_back(const std::string& assets_dir, const std::string& status) {
    char tmpl[] = "/tmp/velmora_scene_XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/apps_assets");
    // With no assets the apps_assets folder stays empty, so the scene's image loads find nothing,
    // as on a card that stopped answering.
    if(!assets_dir.empty()) {
        std::filesystem::copy(assets_dir, root + "/apps_assets/updater", std::filesystem::copy_options::recursive);
    }
    Storage* storage = storage_host_alloc(root.c_str(), nullptr);

    lv_init();
    lv_tick_set_cb([] { return g_tick; });
    lv_storage_driver_init();
    std::vector<uint8_t> frame(160 * 80, 0);
    lv_display_t* disp = lv_display_create(160, 80);
    lv_display_set_color_format(disp, LV_COLOR_FORMAT_L8);
    lv_display_set_flush_cb(disp, [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
    // Direct mode renders into `frame` itself, so the flush callback only has to report
    // completion.
    lv_display_set_buffers(disp, frame.data(), nullptr, (uint32_t)frame.size(), LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_theme(disp, lv_theme_back_alloc(disp));
    lv_obj_t* screen = lv_display_get_screen_active(disp);
    lv_theme_apply(screen);
    lv_obj_remove_flag(screen, LV_OBJ_FLAG_SCROLLABLE);

    // The front container is off-screen here: only the back panel is compared.
    lv_obj_t* front_screen = lv_obj_create(nullptr);
    UpdateExecutor executor = {};
    executor.back_container = widget_alloc(reinterpret_cast<Widget*>(screen));
    executor.front_container = widget_alloc(reinterpret_cast<Widget*>(front_screen));
    executor.scene_manager = scene_manager_alloc(update_executor_scenes, UpdateExecutorSceneIdsCount, &executor);
    scene_manager_next_scene(executor.scene_manager, UpdateExecutorSceneIdFail);
    executor.update_status = status.c_str();
    scene_manager_handle_custom_event(executor.scene_manager, 0);
    // There is no timer loop here, so the frame is drawn at once rather than on LVGL's next
    // refresh.
    lv_refr_now(disp);
    std::vector<uint8_t> out = frame;

    scene_manager_free(executor.scene_manager);
    lv_deinit();
    storage_host_free(storage);
    std::filesystem::remove_all(root);
    return out;
}
