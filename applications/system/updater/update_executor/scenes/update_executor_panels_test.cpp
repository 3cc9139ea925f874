// The executor's scenes on the virtual board, all the way to the glass: the storage, back display,
// front display and GUI services run on the kernel with the updater's assets on a card, a worker
// thread reports progress as the update task does, and the images that the SSD1320 model (160 x 80,
// 4-bit levels) and the LED chain model (72 x 16 RGB) decode are compared pixel for pixel with
// reviewed pictures in testdata/. VELMORA_UPDATE_REFERENCES=1 writes those pictures instead.
#include "update_executor_i.h"
#include "scenes/update_executor_scene.h"

#include "anim_image.h"
#include "back_display.h"
#include "display_brightness_setting.h"
#include "front_display.h"
#include "front_display_scan.h"
#include "power.h"
#include "storage_service.h"

#include "board.h"
#include "display_devices.h"
#include "image_vectors.h"
#include "kernel_fixture.h"
#include "panel_png.h"
#include "sd_card_model.h"
#include "sdcard_attach.h"
#include "sim_core.h"
#include "storage_test_support.h"

#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"
#include "tavo_hal.h"
#include "tavo_hal_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" void EXTI5_IRQHandler(void);
extern "C" void EXTI12_IRQHandler(void);

// Full brightness, so that the front pictures hold the theme's colours at their own values; the
// setting file is not what these pictures are about.
extern "C" int display_brightness_setting_load(void) {
    return 100;
}
extern "C" void display_brightness_setting_save(int brightness) {
    (void)brightness;
}
// A device on battery: the front panel is lit.
extern "C" bool power_is_battery_ready(Power* power) {
    (void)power;
    return true;
}

namespace {

namespace fs = std::filesystem;

constexpr int kExti5Irq = 16;
constexpr int kExti12Irq = 23;
// The frame both spinners show in the Success pictures.
constexpr uint32_t kSpinnerFrame = 2;

struct Report {
    const char* status;
    UpdateExecutorTaskStage stage;
    uint8_t percent;
};

struct PanelCase {
    const char* name; // testdata/panel_<name>_back.png and _front.png
    std::vector<Report> reports;
};

// Empty when velmora-card succeeds, otherwise its command line and output.
std::string run_card_tool(const std::string& args) {
    const std::string command = std::string(VELMORA_CARD_BIN) + " " + args;
    const std::string output = run_tool(command);
    const std::string success = "\nexit 0";
    if(output.size() >= success.size() && output.compare(output.size() - success.size(), success.size(), success) == 0) {
        return "";
    }
    return command + ": " + output;
}

// A card laid out as the device lays it out, with the updater's assets under /ext/apps_assets/updater.
// Empty on success, otherwise what failed.
std::string make_card(const std::string& image) {
    std::string failed = run_card_tool("create " + image + " --size 300M");
    for(const fs::directory_entry& e : fs::recursive_directory_iterator(UPDATER_ASSETS_DIR)) {
        if(!failed.empty()) break;
        if(!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), UPDATER_ASSETS_DIR).string();
        failed = run_card_tool("put " + image + " " + e.path().string() + " " UPDATE_EXECUTOR_ASSETS "/" + rel);
    }
    return failed;
}

// The service rows this test needs, in the order and with the stacks of the image's service table
// ("power" is a stand-in record: the front display only asks it about the battery).
struct ServiceRow {
    TavoThreadCallback body;
    const char* name;
    const char* appid;
    uint32_t stack_size;
};
const ServiceRow kServices[] = {
    {storage_srv, "StorageSrv", "storage", 8192},
    {back_display_srv, "BackDisplaySrv", "back_display", 4096},
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096},
    {gui_srv, "Gui", "gui", 8192},
};

struct Worker {
    UpdateExecutor* executor;
    const std::vector<Report>* reports;
};

// The update task's side: every report through the executor's progress callback, on a thread of its own.
int32_t worker_body(void* context) {
    Worker* worker = static_cast<Worker*>(context);
    for(const Report& r : *worker->reports) {
        update_executor_task_on_progress(r.status, r.stage, r.percent, worker->executor);
    }
    return 0;
}

void find_spinners(lv_obj_t* obj, std::vector<AnimImage*>* out) {
    if(lv_obj_check_type(obj, &anim_image_lvgl_class)) out->push_back(reinterpret_cast<AnimImage*>(obj));
    for(uint32_t i = 0; i < lv_obj_get_child_count(obj); i++) find_spinners(lv_obj_get_child(obj, (int32_t)i), out);
}

// True when every spinner under the containers shows `frame` (the index it will show next is past it).
bool spinners_show(UpdateExecutor* executor, uint32_t frame) {
    std::vector<AnimImage*> spinners;
    gui_lock(executor->gui);
    find_spinners(&executor->back_container->base, &spinners);
    find_spinners(&executor->front_container->base, &spinners);
    bool shown = !spinners.empty();
    for(AnimImage* a : spinners) {
        shown = shown && a->frame_count && (a->current_idx + a->frame_count - 1) % a->frame_count == frame;
    }
    gui_unlock(executor->gui);
    return shown;
}

// The log's error lines, but for the card probe's: the host asks for an eMMC before it takes the SD card.
std::string error_lines(const std::string& log) {
    std::string errors;
    size_t start = 0;
    while(start < log.size()) {
        size_t end = log.find('\n', start);
        if(end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if(line.find("[E][") != std::string::npos && line.find("[E][TavoHalSDMMC]") == std::string::npos) {
            errors += line + "\n";
        }
        start = end + 1;
    }
    return errors;
}

struct PanelImages {
    std::vector<uint8_t> back; // 8-bit grey: the 4-bit level times 17
    std::vector<uint8_t> front; // red, green, blue
    std::vector<uint8_t> front_later; // Success only: the front panel a while later in the hold
};

// How long after the first pictures the Success scene's front panel is taken again: its text has
// scrolled far enough by then for its end to be in view.
constexpr uint32_t kScrollLaterMs = 700;

class UpdateExecutorPanels : public ::testing::TestWithParam<PanelCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Boots the board with both panels and the card, starts the services, shows the case's reports
    // and returns what the panels show once the frames have reached them.
    PanelImages show(const PanelCase& c) {
        char dir_template[] = "/tmp/update_executor_panels_XXXXXX";
        const std::string dir = mkdtemp(dir_template);
        const std::string image = dir + "/card.img";
        const std::string card_error = make_card(image);
        if(!card_error.empty()) {
            ADD_FAILURE() << card_error;
            fs::remove_all(dir);
            return {};
        }

        sim::reset();
        sim::Board board;
        std::string error;
        auto card = std::make_unique<sim::CardModel>(sim::CardConfig{}, image, &error);
        EXPECT_EQ(error, "");
        sim::SdcardAttachment card_slot(board, std::move(card));
        sim::DisplayDevices panels(board);

        PanelImages seen;
        bool pinned = true;
        CoreRun r = core_run(
            [&] {
                tavo_hal_init_early();
                tavo_hal_init();
                tavo_record_create(RECORD_POWER, &panels);
                for(const ServiceRow& row : kServices) {
                    TavoThread* thread = tavo_thread_alloc_service(row.name, row.stack_size, row.body, nullptr);
                    tavo_thread_set_appid(thread, row.appid);
                    tavo_thread_start(thread);
                }
                // The executor's record as update_executor_alloc lays it out, without the update task:
                // the worker below stands in for it.
                UpdateExecutor executor = {};
                executor.gui = static_cast<Gui*>(tavo_record_open(RECORD_GUI));
                executor.storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
                executor.scene_manager =
                    scene_manager_alloc(update_executor_scenes, UpdateExecutorSceneIdsCount, &executor);
                gui_lock(executor.gui);
                GuiLayer* layer = gui_get_layer(executor.gui, GuiLayerIdMain);
                executor.back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
                executor.front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
                gui_unlock(executor.gui);
                scene_manager_next_scene(executor.scene_manager, UpdateExecutorSceneIdInstall);

                Worker worker = {&executor, &c.reports};
                TavoThread* thread = tavo_thread_alloc_ex("UpdateWorker", 4096, worker_body, &worker);
                tavo_thread_start(thread);
                if(c.reports.back().stage == UpdateExecutorTaskStageCompleted) {
                    // The Success scene holds the worker for 1.5 s: the pictures are taken during the hold,
                    // with the spinners on a fixed frame that has had time to reach both panels.
                    for(int ms = 0; ms < 1500 && !spinners_show(&executor, kSpinnerFrame); ms++) tavo_delay_ms(1);
                    tavo_delay_ms(30);
                    pinned = spinners_show(&executor, kSpinnerFrame);
                } else {
                    tavo_thread_join(thread);
                    tavo_delay_ms(100);
                }
                for(uint8_t level : panels.back().levels()) seen.back.push_back((uint8_t)(level * 17));
                seen.front = panels.front().rgb_image();
                if(c.reports.back().stage == UpdateExecutorTaskStageCompleted) {
                    tavo_delay_ms(kScrollLaterMs);
                    seen.front_later = panels.front().rgb_image();
                }
                tavo_thread_join(thread);
                tavo_thread_free(thread);
            },
            [&] {
                // Power-on: the panels join the board and the back panel's refresh clock starts.
                panels.start();
                install_image_vectors();
                // The panels' own lines: the front scan timer, the back frame sync, the front power pin.
                sim::nvic_set_handler(sim::FrontPanelAttachment::kTim5Irq, TIM5_IRQHandler);
                sim::nvic_set_handler(kExti5Irq, EXTI5_IRQHandler);
                sim::nvic_set_handler(kExti12Irq, EXTI12_IRQHandler);
            });
        EXPECT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(error_lines(r.log), "") << r.log;
        EXPECT_TRUE(pinned) << "the spinners left frame " << kSpinnerFrame << " before the pictures were taken";
        sim::reset();
        fs::remove_all(dir);
        return seen;
    }
};

// The picture against testdata/panel_<name>.png, or written there with VELMORA_UPDATE_REFERENCES=1.
// A mismatch leaves the picture taken in the working folder as <name>.actual.png.
void expect_picture(const std::string& name, unsigned width, unsigned height, unsigned channels,
                    const std::vector<uint8_t>& pixels) {
    ASSERT_EQ(pixels.size(), (size_t)width * height * channels) << name;
    const std::string reference = std::string(UPDATE_EXECUTOR_TESTDATA_DIR) + "/panel_" + name + ".png";
    const char* update = std::getenv("VELMORA_UPDATE_REFERENCES");
    if(update && std::string(update) == "1") {
        ASSERT_TRUE(sim::write_png(reference, width, height, channels, pixels)) << reference;
        return;
    }
    unsigned w = 0, h = 0, ch = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(sim::read_png(reference, &w, &h, &ch, &expected))
        << "no reference " << reference << " (VELMORA_UPDATE_REFERENCES=1 writes it; review it before committing)";
    ASSERT_EQ(w, width) << name;
    ASSERT_EQ(h, height) << name;
    ASSERT_EQ(ch, channels) << name;
    size_t diffs = 0, first = 0;
    for(size_t i = 0; i < pixels.size(); i++) {
        if(pixels[i] != expected[i] && diffs++ == 0) first = i / channels;
    }
    if(diffs) sim::write_png(name + ".actual.png", width, height, channels, pixels);
    EXPECT_EQ(diffs, 0u) << name << ": " << diffs << " values differ, the first at x " << first % width << ", y "
                         << first / width << " (picture taken: " << name << ".actual.png)";
}

TEST_P(UpdateExecutorPanels, PanelsShowTheSceneAsReviewed) {
    // The hardware layer keeps its channels and pin callbacks for the life of the process, as on the
    // device for the life of the image: every case boots in a process of its own.
    in_fresh_image([&] {
        const PanelCase& c = GetParam();
        PanelImages seen = show(c);
        expect_picture(std::string(c.name) + "_back", sim::Ssd1320Model::kWidth, sim::Ssd1320Model::kHeight, 1,
                       seen.back);
        expect_picture(std::string(c.name) + "_front", sim::LedChainModel::kWidth, sim::LedChainModel::kHeight, 3,
                       seen.front);
        if(!seen.front_later.empty()) {
            // The text beside the spinner scrolls: later in the hold the panel shows the rest of it.
            EXPECT_NE(seen.front_later, seen.front);
            expect_picture(std::string(c.name) + "_later_front", sim::LedChainModel::kWidth,
                           sim::LedChainModel::kHeight, 3, seen.front_later);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, UpdateExecutorPanels,
    ::testing::Values(
        PanelCase{"install_37",
                  {{"Loading update manifest", UpdateExecutorTaskStageReadManifest, 1},
                   {"Writing flash", UpdateExecutorTaskStageFlashWrite, 37}}},
        PanelCase{"fail_no_dfu",
                  {{"Loading update manifest", UpdateExecutorTaskStageReadManifest, 1},
                   {"No DFU file\n#[1-60]", UpdateExecutorTaskStageError, 1}}},
        PanelCase{"success",
                  {{"Extracting resources", UpdateExecutorTaskStageResourcesFileUnpack, 99},
                   {"Restarting...", UpdateExecutorTaskStageCompleted, 100}}}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

} // namespace
