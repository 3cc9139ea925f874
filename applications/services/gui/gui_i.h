#pragma once
// The GUI service's records (inside the service and its tests).
#include "gui.h"

#include "tavo/core/container/array.h"
#include "tavo/core/event_loop.h"
#include "tavo/core/message_queue.h"

#define GUI_INPUT_QUEUE_SIZE 16
#define GUI_TICK_INTERVAL 8 // kernel ticks
#define GUI_FRONT_WIDTH 72
#define GUI_FRONT_HEIGHT 16
// The back main layer leaves this many columns at the right of the screen outside its root.
#define GUI_BACK_MAIN_RIGHT_MARGIN 12

typedef struct Power Power;

typedef struct {
    GuiInputCallback callback;
    void* context;
} GuiInputItem;

struct GuiLayer {
    tavo::Array<GuiInputItem> input_list;
    lv_obj_t* root_objs[GuiDisplayIdMax];
    uint32_t input_list_changes; // every add and remove: input delivery notices a list changed under it
};

typedef struct {
    lv_display_t* lv_display;
    uint8_t* draw_buffer; // the single full-frame render buffer
    void* driver; // the display service of the panel
} GuiDisplay;

struct Gui {
    Power* power;
    TavoEventLoop* event_loop;
    TavoMessageQueue* input_queue;
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};

// Creates the service on the calling thread (which then runs its event loop) and publishes it.
Gui* gui_alloc(void);
