/*
 * The GUI service thread. gui_alloc sets up the event loop with the input queue and a periodic
 * tick, starts LVGL on the kernel clock and storage driver, and creates one LVGL display per
 * panel, each with a single full-frame direct-mode buffer and its own theme. It then builds every
 * layer's root on both displays and only then publishes the record. Queued input events are
 * handed, under the LVGL lock, to the layers in enum order until one consumes them. The tick runs
 * LVGL's timers, whose refreshes end in the flush callbacks that pass whole frames to the panel
 * services.
 */
#include "gui_i.h"

#include "back_display.h"
#include "front_display.h"
#include "lv_storage_driver.h"
#include "lv_themes.h"

#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/record.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#define TAG "Gui"
#define RECORD_POWER_NAME "power"

// Hands the finished frame of one panel to its display service. In direct mode LVGL always renders
// into the display's own buffer, and a full frame is sent whatever area changed.
static GuiDisplay* gui_flush_display(lv_display_t* display, const uint8_t* px_map) {
    // The user data is the GuiDisplay set by gui_display_create, which is how both flush callbacks
    // find their panel service and buffer.
    GuiDisplay* gui_display = (GuiDisplay*)lv_display_get_user_data(display);
    tavo_check(gui_display);
    tavo_check(px_map == gui_display->draw_buffer);
    return gui_display;
}

static void gui_front_flush_callback(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    (void)area;
    GuiDisplay* gui_display = gui_flush_display(display, px_map);
    front_display_draw((FrontDisplaySrv*)gui_display->driver, gui_display->draw_buffer);
    lv_display_flush_ready(display);
}

static void gui_back_flush_callback(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    (void)area;
    GuiDisplay* gui_display = gui_flush_display(display, px_map);
    back_display_draw((BackDisplaySrv*)gui_display->driver, gui_display->draw_buffer);
    lv_display_flush_ready(display);
}

static void gui_display_create(GuiDisplay* gui_display, int32_t width, int32_t height, lv_color_format_t format,
                               const char* record, lv_display_flush_cb_t flush_callback,
                               lv_theme_t* (*theme_alloc)(lv_display_t*)) {
    // Bytes for one full frame, for example 72 * 16 * 3 = 3456 for the RGB888 front panel.
    uint32_t size = (uint32_t)(width * height) * lv_color_format_get_size(format);
    gui_display->draw_buffer = (uint8_t*)malloc(size);
    lv_display_t* display = lv_display_create(width, height);
    gui_display->lv_display = display;
    // The panel service's record stays open for the service's lifetime and is cast to the panel's
    // type in its flush callback.
    gui_display->driver = tavo_record_open(record);
    // This must be in place before any refresh, because the flush callbacks read it back.
    lv_display_set_user_data(display, gui_display);
    lv_display_set_flush_cb(display, flush_callback);
    lv_display_set_color_format(display, format);
    // One buffer and no second: LVGL waits for flush_ready before it renders again, and the
    // callbacks give it only after the panel's draw call has returned.
    lv_display_set_buffers(display, gui_display->draw_buffer, nullptr, size, LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_theme(display, theme_alloc(display));
}

// System, top and bottom map to LVGL's own display layers. The main layer is the active screen
// itself on the front panel, but on the back panel it is a child of the screen that is
// GUI_BACK_MAIN_RIGHT_MARGIN columns narrower, for example 148 wide on a panel 160 wide.
static lv_obj_t* gui_layer_make_root(GuiLayerId layer_id, GuiDisplayId display_id, lv_display_t* display) {
    switch(layer_id) {
        case GuiLayerIdSystem: return lv_display_get_layer_sys(display);
        case GuiLayerIdTop: return lv_display_get_layer_top(display);
        case GuiLayerIdBottom: return lv_display_get_layer_bottom(display);
        case GuiLayerIdMain: {
            lv_obj_t* screen = lv_display_get_screen_active(display);
            if(display_id == GuiDisplayIdFront) return screen;
            lv_obj_t* root = lv_obj_create(screen);
            lv_obj_set_size(root, lv_display_get_horizontal_resolution(display) - GUI_BACK_MAIN_RIGHT_MARGIN,
                            lv_display_get_vertical_resolution(display));
            return root;
        }
        // gui_layers_build only passes ids below GuiLayerIdMax, so this line is reached only
        // through a bad id.
        default: tavo_crash(TAVO_CRASH_CODE_CHECK);
    }
}

static void gui_layers_build(Gui* gui) {
    for(uint32_t layer_id = 0; layer_id < GuiLayerIdMax; layer_id++) {
        GuiLayer* layer = &gui->layers[layer_id];
        for(uint32_t display_id = 0; display_id < GuiDisplayIdMax; display_id++) {
            // The value-initialised Gui starts with every root null, so building the layers a
            // second time fails here.
            tavo_check(layer->root_objs[display_id] == nullptr);
            lv_obj_t* root = gui_layer_make_root((GuiLayerId)layer_id, (GuiDisplayId)display_id,
                                                 gui->displays[display_id].lv_display);
            // Widgets that extend past a root do not make it scrollable.
            lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
            layer->root_objs[display_id] = root;
        }
        new(&layer->input_list) tavo::Array<GuiInputItem>();
    }
}

// The layer consumed the event when any widget under its roots, or else any of its callbacks, did.
// Every widget (and then every callback) is offered the event even after one has consumed it. A
// handler that creates or deletes widgets (a scene switch) or changes the callback list ends the
// delivery of this event: what would be walked next may be gone, or belong to the next scene.
static bool gui_layer_input(GuiLayer* layer, const InputEvent* event) {
    const uint32_t widgets = widget_tree_changes();
    const uint32_t callbacks = layer->input_list_changes;
    auto disturbed = [&] { return widget_tree_changes() != widgets || layer->input_list_changes != callbacks; };
    bool consumed = false;
    for(uint32_t display_id = 0; display_id < GuiDisplayIdMax; display_id++) {
        lv_obj_t* root = layer->root_objs[display_id];
        for(uint32_t i = 0; i < lv_obj_get_child_count(root); i++) {
            lv_obj_t* child = lv_obj_get_child(root, (int32_t)i);
            // Only the root's direct children are walked here, and plain LVGL objects among them
            // are skipped.
            if(widget_is_widget(child) && widget_input((Widget*)child, event)) consumed = true;
            // Reporting the event as consumed after a disturbance also keeps it from the lower
            // layers.
            if(disturbed()) return true;
        }
    }
    // The callbacks are offered the event only when no widget of this layer took it.
    if(consumed) return true;
    for(size_t i = 0; i < layer->input_list.size(); i++) {
        // The item is copied, so the callback and context stay usable for this call even if the
        // handler erases its own entry.
        const GuiInputItem item = layer->input_list[i];
        if(item.callback(event, item.context)) consumed = true;
        if(disturbed()) return true;
    }
    return consumed;
}

static void gui_input_queue_callback(TavoEventLoopObject* object, void* context) {
    Gui* gui = (Gui*)context;
    tavo_check(object == gui->input_queue);
    // The lock is held for the whole drain, so handlers run under the GUI lock; because the lock
    // is not recursive, they must not call gui_lock.
    lv_lock();
    InputEvent event;
    // Timeout 0 empties the queue without blocking, and each event is delivered in full before the
    // next one is read.
    while(tavo_message_queue_get(gui->input_queue, &event, 0) == TavoStatusOk) {
        for(uint32_t layer_id = 0; layer_id < GuiLayerIdMax; layer_id++) {
            // Layers are tried as System, Top, Main, Bottom, and the first one that consumes the
            // event stops the rest.
            if(gui_layer_input(&gui->layers[layer_id], &event)) break;
        }
    }
    lv_unlock();
}

static void gui_tick_callback(void* context) {
    (void)context;
    // Runs LVGL's due timers, among them the display refreshes that lead to the flush callbacks
    // above.
    lv_timer_periodic_handler();
}

static void gui_log_callback(lv_log_level_t level, const char* buf) {
    // LVGL ends every line with a newline; the log adds its own line end.
    size_t length = strlen(buf);
    // The text is copied so the trailing character can be cut: "Hi\n" (length 3) becomes "Hi", and
    // an empty string stays empty.
    char* text = (char*)malloc(length + 1);
    memcpy(text, buf, length + 1);
    if(length) text[length - 1] = '\0';
    // Levels other than info, warn and error, such as trace or user, are logged as debug.
    TavoLogLevel log_level = TavoLogLevelDebug;
    if(level == LV_LOG_LEVEL_INFO) log_level = TavoLogLevelInfo;
    if(level == LV_LOG_LEVEL_WARN) log_level = TavoLogLevelWarn;
    if(level == LV_LOG_LEVEL_ERROR) log_level = TavoLogLevelError;
    tavo_log_print_format(log_level, TAG, "%s", text);
    free(text);
}

Gui* gui_alloc(void) {
    // Placement new into malloc'd memory value-initialises the Gui, so its pointers and counters
    // start at zero.
    Gui* gui = new(malloc(sizeof(Gui))) Gui();
    gui->power = (Power*)tavo_record_open(RECORD_POWER_NAME);

    gui->event_loop = tavo_event_loop_alloc();
    gui->input_queue = tavo_message_queue_alloc(GUI_INPUT_QUEUE_SIZE, sizeof(InputEvent));
    // Each event put on the queue wakes the loop, which runs gui_input_queue_callback on this
    // thread.
    tavo_event_loop_subscribe_message_queue(gui->event_loop, gui->input_queue, TavoEventLoopEventIn,
                                            gui_input_queue_callback, gui);
    tavo_event_loop_tick_set(gui->event_loop, GUI_TICK_INTERVAL, gui_tick_callback, gui);

    // LVGL must be initialised before any display, theme or object is created below.
    lv_init();
    lv_storage_driver_init();
    lv_tick_set_cb(tavo_get_tick);
    lv_delay_set_cb(tavo_delay_ms);
    lv_log_register_print_cb(gui_log_callback);

    gui_display_create(&gui->displays[GuiDisplayIdFront], GUI_FRONT_WIDTH, GUI_FRONT_HEIGHT, LV_COLOR_FORMAT_RGB888,
                       RECORD_FRONT_DISPLAY, gui_front_flush_callback, lv_theme_front_alloc);
    gui_display_create(&gui->displays[GuiDisplayIdBack], (int32_t)back_display_get_width(),
                       (int32_t)back_display_get_height(), LV_COLOR_FORMAT_L8, RECORD_BACK_DISPLAY,
                       gui_back_flush_callback, lv_theme_back_alloc);

    // This runs after both displays exist, because the roots are taken from them.
    gui_layers_build(gui);
    // The record is published last, so an application that opens "gui" finds the displays and
    // layers already built.
    tavo_record_create(RECORD_GUI, gui);
    return gui;
}

int32_t gui_srv(void* arg) {
    (void)arg;
    Gui* gui = gui_alloc();
    tavo_event_loop_run(gui->event_loop);
    return 0;
}

void gui_lock(Gui* gui) {
    tavo_check(gui);
    lv_lock();
}

void gui_unlock(Gui* gui) {
    tavo_check(gui);
    lv_unlock();
}

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id) {
    tavo_check(gui);
    tavo_check(layer_id < GuiLayerIdMax);
    return &gui->layers[layer_id];
}

Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id) {
    tavo_check(layer);
    tavo_check(display_id < GuiDisplayIdMax);
    return (Widget*)layer->root_objs[display_id];
}

void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context) {
    tavo_check(layer);
    tavo_check(callback);
    // Duplicates are allowed: a callback added twice runs twice, and each remove takes out only
    // one entry.
    layer->input_list.push_back({callback, context});
    // The counter bump makes any delivery in progress in gui_layer_input stop after the current
    // callback.
    layer->input_list_changes++;
}

void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback) {
    tavo_check(layer);
    for(size_t i = 0; i < layer->input_list.size(); i++) {
        if(layer->input_list[i].callback == callback) {
            // Erasing shifts the later entries down; returning at once keeps the index from going
            // stale.
            layer->input_list.erase(i);
            layer->input_list_changes++;
            return;
        }
    }
}

const uint8_t* gui_display_get_frame_buffer(Gui* gui, GuiDisplayId display_id) {
    tavo_check(gui);
    tavo_check(display_id < GuiDisplayIdMax);
    // This is the very buffer LVGL renders into and the panel service receives, not a copy.
    return gui->displays[display_id].draw_buffer;
}
