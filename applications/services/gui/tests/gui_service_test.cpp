// The GUI service on a fresh kernel: its layers and roots, frames handed to the display services,
// input delivery by layer, the log forwarding and the checks on misuse. The display services, the
// power service and the storage service are stand-ins published under their record names.
#include "gui_i.h"

#include "back_display.h"
#include "flex_layout.h"
#include "front_display.h"
#include "label.h"

#include "kernel_fixture.h"

#include "tavo/core/kernel.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Stand-ins for the display services: they count the frames and keep the last one.
struct FakePanel {
    // draws counts the frames handed over, buffer keeps the pointer of the last one and last
    // copies size bytes of it; start_gui sets size before the GUI thread runs, otherwise the copy
    // would be empty.
    int draws = 0;
    const uint8_t* buffer = nullptr;
    std::vector<uint8_t> last;
    size_t size = 0;
};
// The service types are completed here so each draw function below can reach the panel of the
// instance the GUI passes it.
struct FrontDisplaySrv {
    FakePanel panel;
};
struct BackDisplaySrv {
    FakePanel panel;
};

static void fake_draw(FakePanel* panel, const uint8_t* data) {
    panel->draws++;
    panel->buffer = data;
    panel->last.assign(data, data + panel->size);
}

// Called by the GUI with a finished frame; the fake only counts it and keeps the pointer and a
// copy.
extern "C" void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer) {
    fake_draw(&instance->panel, frame_buffer);
}
extern "C" void back_display_draw(BackDisplaySrv* instance, const uint8_t* data) { fake_draw(&instance->panel, data); }
// Reports the back panel as 160 x 80, matching the L8 frame size start_gui sets.
extern "C" size_t back_display_get_width(void) { return 160; }
extern "C" size_t back_display_get_height(void) { return 80; }

namespace {

// Lives outside the core run so the fakes' counters can be checked after it returns; power and
// storage only supply addresses to publish under their record names.
struct Services {
    FrontDisplaySrv front;
    BackDisplaySrv back;
    int power = 0;
    int storage = 0;
};

// Publishes the stand-ins, starts the "Gui" thread and returns the opened service.
Gui* start_gui(Services* s) {
    // Frame sizes in bytes: 72 x 16 at 3 bytes per RGB888 pixel is 3456, 160 x 80 at one byte per
    // L8 pixel is 12800.
    s->front.panel.size = 72 * 16 * 3;
    s->back.panel.size = 160 * 80;
    // Published before the thread starts, so they are in place when gui_srv begins.
    tavo_record_create("power", &s->power);
    tavo_record_create("storage", &s->storage);
    tavo_record_create(RECORD_FRONT_DISPLAY, &s->front);
    tavo_record_create(RECORD_BACK_DISPLAY, &s->back);
    TavoThread* thread = tavo_thread_alloc_ex("Gui", 8192, gui_srv, nullptr);
    tavo_thread_start(thread);
    return (Gui*)tavo_record_open(RECORD_GUI);
}

// Each run starts with a fresh GUI library; the previous run's displays went with its kernel.
void reset_gui_library() { lv_deinit(); }

TEST(GuiService, LayersHaveTheirRootsAndSizes) {
    Services s;
    CoreRun run = core_run(
        [&] {
            Gui* gui = start_gui(&s);
            // The lock is held while reading display and LVGL objects that the GUI thread also
            // uses.
            gui_lock(gui);
            lv_display_t* front = gui->displays[GuiDisplayIdFront].lv_display;
            lv_display_t* back = gui->displays[GuiDisplayIdBack].lv_display;
            EXPECT_EQ(lv_display_get_color_format(front), LV_COLOR_FORMAT_RGB888);
            EXPECT_EQ(lv_display_get_color_format(back), LV_COLOR_FORMAT_L8);
            struct Expect {
                GuiLayerId layer;
                lv_obj_t* front;
                lv_obj_t* back;
            };
            // Guarded so a missing back Main root yields a null expectation instead of taking base
            // of a null Widget.
            lv_obj_t* back_main = gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack)
                                      ? &gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack)->base
                                      : nullptr;
            // Every layer's front root is the LVGL object of the same role on the front display;
            // the back display matches too except for Main, whose root is the child object checked
            // below.
            for(Expect e : {Expect{GuiLayerIdSystem, lv_display_get_layer_sys(front), lv_display_get_layer_sys(back)},
                            Expect{GuiLayerIdTop, lv_display_get_layer_top(front), lv_display_get_layer_top(back)},
                            Expect{GuiLayerIdMain, lv_display_get_screen_active(front), back_main},
                            Expect{GuiLayerIdBottom, lv_display_get_layer_bottom(front), lv_display_get_layer_bottom(back)}}) {
                GuiLayer* layer = gui_get_layer(gui, e.layer);
                lv_obj_t* f = &gui_layer_get_root_widget(layer, GuiDisplayIdFront)->base;
                lv_obj_t* b = &gui_layer_get_root_widget(layer, GuiDisplayIdBack)->base;
                EXPECT_EQ(f, e.front) << e.layer;
                EXPECT_EQ(b, e.back) << e.layer;
                EXPECT_FALSE(lv_obj_has_flag(f, LV_OBJ_FLAG_SCROLLABLE)) << e.layer;
                EXPECT_FALSE(lv_obj_has_flag(b, LV_OBJ_FLAG_SCROLLABLE)) << e.layer;
            }
            // The back main root is a plain object on the back screen, 148 x 80 at the top left.
            EXPECT_EQ(lv_obj_get_parent(back_main), lv_display_get_screen_active(back));
            // Although gui_layer_get_root_widget hands it out as a Widget, widget_is_widget
            // rejects it.
            EXPECT_FALSE(widget_is_widget(back_main));
            // LVGL computes layout on demand, so coordinates and size are only current after this
            // call.
            lv_obj_update_layout(back_main);
            lv_area_t a;
            lv_obj_get_coords(back_main, &a);
            EXPECT_EQ(a.x1, 0);
            EXPECT_EQ(a.y1, 0);
            // 148 of the 160 columns: the main root does not span the back panel's full width.
            EXPECT_EQ(lv_obj_get_width(back_main), 148);
            EXPECT_EQ(lv_obj_get_height(back_main), 80);
            lv_obj_t* front_main = lv_display_get_screen_active(front);
            EXPECT_EQ(lv_obj_get_width(front_main), 72);
            EXPECT_EQ(lv_obj_get_height(front_main), 16);
            gui_unlock(gui);
        },
        reset_gui_library);
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
}

// Each 100 ms delay gives the GUI thread time to render and hand frames to the fakes; the back
// draw count is sampled between the two label texts.
TEST(GuiService, FramesOfBothDisplaysReachTheirServices) {
    Services s;
    const uint8_t* front_buffer = nullptr;
    const uint8_t* back_buffer = nullptr;
    int back_draws_before = 0;
    CoreRun run = core_run(
        [&] {
            Gui* gui = start_gui(&s);
            // Read here so the pointers the fakes last received can be compared with the GUI's own
            // buffers after the run.
            front_buffer = gui_display_get_frame_buffer(gui, GuiDisplayIdFront);
            back_buffer = gui_display_get_frame_buffer(gui, GuiDisplayIdBack);
            gui_lock(gui);
            GuiLayer* main = gui_get_layer(gui, GuiLayerIdMain);
            Label* label = label_alloc(gui_layer_get_root_widget(main, GuiDisplayIdBack));
            label_set_text(label, "Installing");
            gui_unlock(gui);
            tavo_delay_ms(100);
            back_draws_before = s.back.panel.draws;
            gui_lock(gui);
            label_set_text(label, "Update failed");
            gui_unlock(gui);
            tavo_delay_ms(100);
        },
        reset_gui_library);
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_GE(s.front.panel.draws, 1);
    EXPECT_EQ(s.front.panel.buffer, front_buffer);
    EXPECT_EQ(s.back.panel.buffer, back_buffer);
    EXPECT_GE(back_draws_before, 1);
    EXPECT_GT(s.back.panel.draws, back_draws_before) << "a change is drawn again";
    // Counts nonzero bytes in the copy of the last back frame; more than 20 is taken as the
    // label's glyphs drawn into it.
    size_t lit = 0;
    for(uint8_t v : s.back.panel.last) lit += v != 0;
    EXPECT_GT(lit, 20u) << "the label's text is in the back frame";
}

// Input: a recording widget feed and layer callbacks.
struct Seen {
    std::vector<std::string> names;
};
// Globals because the widget input feed callback gets no context; each input test resets them
// before its run.
Seen* g_seen = nullptr;
std::vector<std::pair<Widget*, std::string>> g_widget_names;
std::vector<Widget*> g_consuming;

// Logs the name of every registered entry matching w, then reports the event consumed only for
// widgets in g_consuming.
bool record_widget(Widget* w, const InputEvent*) {
    for(auto& [widget, name] : g_widget_names) {
        if(widget == w) g_seen->names.push_back(name);
    }
    for(Widget* c : g_consuming) {
        if(c == w) return true;
    }
    return false;
}

// Logs its context string and never consumes, so delivery may go on past it.
bool record_callback(const InputEvent*, void* context) {
    g_seen->names.push_back(static_cast<const char*>(context));
    return false;
}

// Registers the new widget's name for record_widget and, if consumes is set, marks it as
// consuming.
Widget* named_widget(Widget* parent, const std::string& name, bool consumes) {
    Widget* w = widget_alloc(parent);
    widget_set_input_feed_callback(w, record_widget);
    g_widget_names.push_back({w, name});
    if(consumes) g_consuming.push_back(w);
    return w;
}

TEST(GuiService, InputConsumedInTheSystemLayerGoesNoFurther) {
    Services s;
    Seen seen;
    g_seen = &seen;
    g_widget_names.clear();
    g_consuming.clear();
    std::vector<std::string> first, second;
    CoreRun run = core_run(
        [&] {
            Gui* gui = start_gui(&s);
            gui_lock(gui);
            GuiLayer* system = gui_get_layer(gui, GuiLayerIdSystem);
            GuiLayer* main = gui_get_layer(gui, GuiLayerIdMain);
            Widget* sys_front = named_widget(gui_layer_get_root_widget(system, GuiDisplayIdFront), "sys-front", true);
            named_widget(gui_layer_get_root_widget(system, GuiDisplayIdBack), "sys-back", false);
            named_widget(gui_layer_get_root_widget(main, GuiDisplayIdBack), "main-back", false);
            gui_layer_add_input_callback(system, record_callback, (void*)"sys-callback");
            gui_layer_add_input_callback(main, record_callback, (void*)"main-callback");
            gui_unlock(gui);

            InputEvent event = {InputKeyOk, InputTypeShort, 0, 1};
            // The event goes straight onto the GUI thread's input queue; the 20 ms delay lets it
            // be delivered before the names are read.
            tavo_message_queue_put(gui->input_queue, &event, 0);
            tavo_delay_ms(20);
            first = seen.names;
            seen.names.clear();

            // With the System widget hidden, the event walks on to the Main layer.
            gui_lock(gui);
            widget_set_visible(sys_front, false);
            gui_layer_remove_input_callback(system, record_callback);
            gui_unlock(gui);
            tavo_message_queue_put(gui->input_queue, &event, 0);
            tavo_delay_ms(20);
            second = seen.names;
        },
        reset_gui_library);
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    // The System layer's front widget consumes the first event, yet its back widget still sees it,
    // while the System callback and everything in Main do not.
    EXPECT_EQ(first, (std::vector<std::string>{"sys-front", "sys-back"}));
    // With that widget hidden and the System callback removed nothing consumes, so delivery runs
    // through System's back widget into Main's widget and then Main's callback.
    EXPECT_EQ(second, (std::vector<std::string>{"sys-back", "main-back", "main-callback"}));
}

// A menu action that switches the scene: the old scene's widgets are deleted and the next scene's
// are built under the same root (its container may well land in the old one's heap block).
struct SceneSwitch {
    Widget* root = nullptr;
    Widget* container = nullptr;
};
SceneSwitch* g_switch = nullptr;

// Frees the container holding both the menu widget this handler runs for and old-sibling, then
// builds two new named children and consumes the event.
bool switch_scene(Widget*, const InputEvent*) {
    g_seen->names.push_back("menu");
    widget_free(g_switch->container);
    g_widget_names.clear(); // the next scene's widgets may reuse the old ones' addresses
    g_switch->container = widget_alloc(g_switch->root);
    named_widget(g_switch->container, "next-1", false);
    named_widget(g_switch->container, "next-2", false);
    return true;
}

// A layer callback that takes itself off the list and puts another one on.
bool replace_callback(const InputEvent*, void* context) {
    g_seen->names.push_back("c1");
    GuiLayer* layer = static_cast<GuiLayer*>(context);
    // Taking itself off and adding c3 changes the very list that is being walked.
    gui_layer_remove_input_callback(layer, replace_callback);
    gui_layer_add_input_callback(layer, record_callback, (void*)"c3");
    return false;
}

// Input that makes a handler replace the widgets or the callbacks under delivery goes no further: the
// old scene's remaining widgets and the new scene's never see it; the next event reaches the new ones.
TEST(GuiService, InputHandlerThatReplacesWhatIsWalkedEndsTheDelivery) {
    Services s;
    Seen seen;
    g_seen = &seen;
    g_widget_names.clear();
    g_consuming.clear();
    SceneSwitch scene;
    g_switch = &scene;
    std::vector<std::string> widgets_first, widgets_second, callbacks_first, callbacks_second;
    CoreRun run = core_run(
        [&] {
            Gui* gui = start_gui(&s);
            InputEvent event = {InputKeyOk, InputTypeShort, 0, 1};
            // Each delivery clears the log, posts the same OK press and returns what was recorded
            // within the next 20 ms.
            auto deliver = [&] {
                seen.names.clear();
                tavo_message_queue_put(gui->input_queue, &event, 0);
                tavo_delay_ms(20);
                return seen.names;
            };

            gui_lock(gui);
            GuiLayer* main = gui_get_layer(gui, GuiLayerIdMain);
            scene.root = gui_layer_get_root_widget(main, GuiDisplayIdBack);
            scene.container = widget_alloc(scene.root);
            Widget* menu = widget_alloc(scene.container);
            widget_set_input_feed_callback(menu, switch_scene);
            // menu is created before old-sibling, and old-sibling is expected never to see the
            // first event.
            named_widget(scene.container, "old-sibling", false);
            gui_unlock(gui);
            widgets_first = deliver();
            widgets_second = deliver();

            gui_lock(gui);
            // Frees the container switch_scene built, so next-1 and next-2 are gone before the
            // callbacks are tested.
            widget_free(scene.container);
            GuiLayer* bottom = gui_get_layer(gui, GuiLayerIdBottom);
            // The layer is its own context so the callback can edit the layer's list; c2 goes on
            // after it.
            gui_layer_add_input_callback(bottom, replace_callback, bottom);
            gui_layer_add_input_callback(bottom, record_callback, (void*)"c2");
            gui_unlock(gui);
            callbacks_first = deliver();
            callbacks_second = deliver();
        },
        reset_gui_library);
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_EQ(widgets_first, (std::vector<std::string>{"menu"}));
    EXPECT_EQ(widgets_second, (std::vector<std::string>{"next-1", "next-2"}));
    // c1's edit ends the walk, so neither c2 nor the new c3 runs; the next event runs c2 then c3
    // and no longer c1.
    EXPECT_EQ(callbacks_first, (std::vector<std::string>{"c1"}));
    EXPECT_EQ(callbacks_second, (std::vector<std::string>{"c2", "c3"}));
}

TEST(GuiService, LibraryLogLinesGoToTheLogWithoutTheirNewline) {
    Services s;
    CoreRun run = core_run(
        [&] {
            Gui* gui = start_gui(&s);
            gui_lock(gui);
            LV_LOG_WARN("panel %d busy", 2);
            LV_LOG_ERROR("out of %s", "luck");
            gui_unlock(gui);
        },
        reset_gui_library);
    EXPECT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_NE(run.log.find("[W][Gui] \x1b[0m"), std::string::npos) << run.log;
    // The message is followed directly by the log's CR LF, with no newline of the library's before
    // it.
    EXPECT_NE(run.log.find("panel 2 busy\r\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("luck\r\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[E][Gui]"), std::string::npos) << run.log;
}

TEST(GuiServiceDeath, LayerIdPastBottomStopsTheSystem) {
    // The threadsafe style re-runs the test binary for the child instead of forking the running
    // process, which matters because the kernel runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Services s;
    EXPECT_EXIT(core_run_and_exit(
                    [&] {
                        Gui* gui = start_gui(&s);
                        // Bottom is the last valid layer and returns normally; GuiLayerIdMax lies
                        // past it and must end the process with exit code 2.
                        gui_get_layer(gui, GuiLayerIdBottom);
                        gui_get_layer(gui, GuiLayerIdMax);
                    },
                    reset_gui_library),
                ::testing::ExitedWithCode(2), "");
}

} // namespace
