// The executor's scenes on both panels (back: 160 x 80 grey, front: 72 x 16 colour) with their
// themes and the updater's built assets on a host folder as "/ext": what each report puts on the
// screens, compared with reviewed pictures, and which scene each stage asks for.
#include "gui_test_fixture.h"
#include "png_io.h"

#include "update_executor_i.h"
#include "scenes/update_executor_scene.h"
#include "label.h"

#include <filesystem>

// The GUI service's lock, for scenes run without the service: the test is the only thread.
extern "C" void gui_lock(Gui*) {}
extern "C" void gui_unlock(Gui*) {}

namespace {

class UpdateExecutorScenes : public GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        std::filesystem::create_directories(root_ + "/apps_assets");
        std::filesystem::copy(UPDATER_ASSETS_DIR, root_ + "/apps_assets/updater",
                              std::filesystem::copy_options::recursive);
        lv_obj_t* back_screen = make_panel(true);
        back_disp_ = disp;

        front_disp_ = lv_display_create(72, 16);
        lv_display_set_color_format(front_disp_, LV_COLOR_FORMAT_RGB888);
        front_buffer_.assign(72 * 16 * 3, 0);
        lv_display_set_user_data(front_disp_, this);
        lv_display_set_flush_cb(front_disp_, [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
        lv_display_set_buffers(front_disp_, front_buffer_.data(), nullptr, (uint32_t)front_buffer_.size(),
                               LV_DISPLAY_RENDER_MODE_DIRECT);
        lv_display_set_theme(front_disp_, lv_theme_front_alloc(front_disp_));
        lv_obj_t* front_screen = lv_display_get_screen_active(front_disp_);
        lv_theme_apply(front_screen);
        lv_obj_remove_flag(front_screen, LV_OBJ_FLAG_SCROLLABLE);

        executor_.back_container = widget_alloc(reinterpret_cast<Widget*>(back_screen));
        executor_.front_container = widget_alloc(reinterpret_cast<Widget*>(front_screen));
        executor_.scene_manager = scene_manager_alloc(update_executor_scenes, UpdateExecutorSceneIdsCount, &executor_);
        scene_manager_next_scene(executor_.scene_manager, UpdateExecutorSceneIdInstall);
    }
    void TearDown() override {
        scene_manager_free(executor_.scene_manager);
        GuiRenderTest::TearDown();
    }

    // Both panels against testdata/<name>_back.png and testdata/<name>_front.png.
    void expect_screens(const std::string& name) {
        lv_refr_now(front_disp_);
        expect_frame(name + "_back");
        expect_front(name + "_front");
    }
    void expect_front(const std::string& name) {
        std::swap(disp, front_disp_);
        buffer.swap(front_buffer_);
        expect_frame(name);
        std::swap(disp, front_disp_);
        buffer.swap(front_buffer_);
    }
    // The front panel's pixels inside `obj`'s box, as they are on the panel now.
    std::vector<uint8_t> front_pixels_in(lv_obj_t* obj) {
        lv_refr_now(front_disp_);
        lv_area_t a;
        lv_obj_get_coords(obj, &a);
        std::vector<uint8_t> out;
        for(int32_t y = LV_MAX(a.y1, 0); y <= LV_MIN(a.y2, 15); y++) {
            for(int32_t x = LV_MAX(a.x1, 0); x <= LV_MIN(a.x2, 71); x++) {
                const uint8_t* px = &front_buffer_[((size_t)y * 72 + (size_t)x) * 3];
                out.insert(out.end(), px, px + 3);
            }
        }
        return out;
    }
    uint32_t scene() { return scene_manager_get_current_scene_id(executor_.scene_manager); }
    void report(const char* status, UpdateExecutorTaskStage stage, uint8_t percent) {
        update_executor_task_on_progress(status, stage, percent, &executor_);
    }
    // Every label text shown on a display, in tree order.
    static void texts(lv_obj_t* obj, std::vector<std::string>* out) {
        if(lv_obj_check_type(obj, &label_lvgl_class)) {
            out->push_back(lv_label_get_text(reinterpret_cast<Label*>(obj)->label));
        }
        for(uint32_t i = 0; i < lv_obj_get_child_count(obj); i++) texts(lv_obj_get_child(obj, (int32_t)i), out);
    }
    std::vector<std::string> back_texts() {
        std::vector<std::string> out;
        texts(&executor_.back_container->base, &out);
        return out;
    }
    std::vector<std::string> front_texts() {
        std::vector<std::string> out;
        texts(&executor_.front_container->base, &out);
        return out;
    }

    UpdateExecutor executor_ = {};
    lv_display_t* back_disp_ = nullptr;
    lv_display_t* front_disp_ = nullptr;
    std::vector<uint8_t> front_buffer_;
};

TEST_F(UpdateExecutorScenes, FirstReportKeepsInstallAndShowsOnePercent) {
    report("Loading update manifest", UpdateExecutorTaskStageReadManifest, 1);
    EXPECT_EQ(scene(), (uint32_t)UpdateExecutorSceneIdInstall);
    EXPECT_EQ(back_texts(), (std::vector<std::string>{"Installing", "(1%)", "Loading update manifest"}));
    EXPECT_EQ(front_texts(), (std::vector<std::string>{"Installing", "1%"}));
}

TEST_F(UpdateExecutorScenes, InstallShowsProgressAndStepOnBothPanels) {
    report("Writing flash", UpdateExecutorTaskStageFlashWrite, 37);
    EXPECT_FALSE(logged("Failed")) << log_;
    expect_screens("install_37");
}

TEST_F(UpdateExecutorScenes, FailureSwitchesToFailWithTheErrorAndItsTag) {
    report("Loading update manifest", UpdateExecutorTaskStageReadManifest, 1);
    report("No DFU file\n#[1-60]", UpdateExecutorTaskStageError, 1);
    EXPECT_EQ(scene(), (uint32_t)UpdateExecutorSceneIdFail);
    EXPECT_EQ(back_texts(), (std::vector<std::string>{"Update failed",
                                                      "An error occurred during the update. Try again later.",
                                                      "No DFU file\n#[1-60]"}));
    EXPECT_EQ(front_texts(), (std::vector<std::string>{"Update failed"}));
    expect_screens("fail_no_dfu");
}

TEST_F(UpdateExecutorScenes, EveryWorkingStageStaysOnInstall) {
    for(int stage = UpdateExecutorTaskStageReadManifest; stage <= UpdateExecutorTaskStageResourcesFileUnpack; stage++) {
        report("step", (UpdateExecutorTaskStage)stage, (uint8_t)(stage * 7));
        EXPECT_EQ(scene(), (uint32_t)UpdateExecutorSceneIdInstall) << stage;
        EXPECT_EQ(front_texts()[1], std::to_string(stage * 7) + "%") << stage;
    }
}

TEST_F(UpdateExecutorScenes, SuccessShowsTheSpinnersAndRestartingWithoutPercentage) {
    report("Extracting resources", UpdateExecutorTaskStageResourcesFileUnpack, 99);
    // The Success scene's refresh holds the worker for 1.5 s on the kernel; here only its screens.
    ASSERT_TRUE(scene_manager_replace_current_scene(executor_.scene_manager, UpdateExecutorSceneIdSuccess));
    EXPECT_EQ(back_texts(), (std::vector<std::string>{"Restarting device..."}));
    EXPECT_EQ(front_texts(), (std::vector<std::string>{"Restarting device..."}));
    EXPECT_FALSE(logged("AnimImage")) << log_;
    expect_screens("success");
}

Label* first_label(lv_obj_t* obj) {
    if(lv_obj_check_type(obj, &label_lvgl_class)) return reinterpret_cast<Label*>(obj);
    for(uint32_t i = 0; i < lv_obj_get_child_count(obj); i++) {
        if(Label* found = first_label(lv_obj_get_child(obj, (int32_t)i))) return found;
    }
    return nullptr;
}

// The front panel leaves 62 pixels beside the spinner for the 79 pixels of "Restarting device...": the
// label keeps to that space and scrolls round in it, so the end of the text comes into view (the second
// picture) and after one pass the label looks as it did at the start.
TEST_F(UpdateExecutorScenes, SuccessTextScrollsRoundBesideTheFrontSpinner) {
    report("Extracting resources", UpdateExecutorTaskStageResourcesFileUnpack, 99);
    ASSERT_TRUE(scene_manager_replace_current_scene(executor_.scene_manager, UpdateExecutorSceneIdSuccess));
    Label* label = first_label(&executor_.front_container->base);
    ASSERT_NE(label, nullptr);
    lv_obj_update_layout(&label->base.base);
    lv_area_t box;
    lv_obj_get_coords(&label->base.base, &box);
    EXPECT_EQ(box.x2, 71) << "the label ends at the panel's right edge";
    EXPECT_GE(box.x1, 9) << "the label starts beside the spinner";

    const std::vector<uint8_t> start = front_pixels_in(&label->base.base);
    advance(1000);
    expect_front("success_scrolled_front");
    bool moved = false, round = false;
    std::vector<uint8_t> previous = front_pixels_in(&label->base.base);
    for(uint32_t ms = 1000; ms < 8000 && !round; ms += 10) {
        advance(10);
        std::vector<uint8_t> now = front_pixels_in(&label->base.base);
        moved = moved || now != previous;
        round = now == start;
        previous = now;
    }
    EXPECT_TRUE(moved) << "the text scrolls";
    EXPECT_TRUE(round) << "one pass brings the text back to its start";
}

} // namespace
