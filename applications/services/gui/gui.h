#pragma once
// The GUI service: owns the GUI library, one LVGL display per panel (front LED matrix, back OLED),
// four layers on each, input delivery into the layers' widget trees, and the timers and rendering
// on its own thread. Applications open the record "gui", take the GUI lock, fetch a layer's root on
// a display and build widgets under it; every later widget change is again made under the lock.
#include "input.h"
#include "modules/gui_font.h"
#include "modules/widget.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_GUI "gui"

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;

typedef enum {
    GuiDisplayIdFront = 0,
    GuiDisplayIdBack = 1,
    GuiDisplayIdMax = 2,
} GuiDisplayId;

// Also the order in which layers are offered input.
typedef enum {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
} GuiLayerId;

// True when the event was consumed.
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

// Thread body of the service: creates it and runs its event loop for ever.
int32_t gui_srv(void* arg);

// The GUI lock (the GUI library's global, non-recursive lock). Every call into the GUI library or a
// widget from a thread other than the GUI thread is made between these two.
void gui_lock(Gui* gui);
void gui_unlock(Gui* gui);

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id);
// The layer's root on a display, for widgets to be created under. The root itself is a plain LVGL
// object, not a widget.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id);
// Appends to the layer's input list; callbacks run in the order they were added.
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context);
// Removes the first entry with `callback`; a callback not in the list is ignored.
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback);
const uint8_t* gui_display_get_frame_buffer(Gui* gui, GuiDisplayId display_id);

#ifdef __cplusplus
}
#endif
