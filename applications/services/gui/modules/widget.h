#pragma once
// Widget: the base of every GUI element. A widget is an LVGL object whose class derives from
// widget_lvgl_class; every widget kind's record starts with a Widget, so a pointer to any kind is
// also a Widget* and an lv_obj_t*. Every operation is called with the GUI lock held.
#include "input.h"
#include "lvgl.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Widget Widget;

// Returns true when the event was consumed; the widget's children then see nothing of it.
typedef bool (*WidgetInputFeedCallback)(Widget* widget, const InputEvent* event);

struct Widget {
    lv_obj_t base;
    WidgetInputFeedCallback input_feed_callback;
};

// Memory order b, g, r, a; as a 32-bit value 0xAARRGGBB.
typedef union {
    struct {
        uint8_t b;
        uint8_t g;
        uint8_t r;
        uint8_t a;
    };
    uint32_t value;
} Color;

typedef enum {
    AlignDefault = 0,
    AlignTopLeft = 1,
    AlignTopMid = 2,
    AlignTopRight = 3,
    AlignBottomLeft = 4,
    AlignBottomMid = 5,
    AlignBottomRight = 6,
    AlignLeftMid = 7,
    AlignRightMid = 8,
    AlignCenter = 9,
    AlignMax = 10,
} Align;

typedef enum {
    AlignBitmaskLeft = 1,
    AlignBitmaskHorCenter = 2,
    AlignBitmaskRight = 4,
    AlignBitmaskTop = 8,
    AlignBitmaskVerCenter = 16,
    AlignBitmaskBottom = 32,
} AlignBitmask;

typedef enum {
    WidgetScrollBarModeOff = 0,
    WidgetScrollBarModeOn = 1,
    WidgetScrollBarModeActive = 2,
    WidgetScrollBarModeAuto = 3,
    WidgetScrollBarModeCount = 4,
} WidgetScrollBarMode;

typedef enum {
    WidgetBlendModeNormal = 0,
    WidgetBlendModeAdditive = 1,
    WidgetBlendModeSubtractive = 2,
    WidgetBlendModeMultiply = 3,
    WidgetBlendModeDifference = 4,
    WidgetBlendModesCount = 5,
} WidgetBlendMode;

extern const lv_obj_class_t widget_lvgl_class;

Widget* widget_alloc(Widget* parent);
void widget_free(Widget* instance);

void widget_set_visible(Widget* instance, bool visible);
bool widget_is_visible(const Widget* instance);
void widget_set_ignore_layout(Widget* instance, bool ignore);
bool widget_does_ignore_layout(const Widget* instance);

void widget_set_width(Widget* instance, int32_t width);
void widget_set_height(Widget* instance, int32_t height);
void widget_set_size(Widget* instance, int32_t width, int32_t height);
int32_t widget_get_width(Widget* instance);
int32_t widget_get_height(Widget* instance);
void widget_set_max_width(Widget* instance, int32_t width);
void widget_set_max_height(Widget* instance, int32_t height);
void widget_set_max_size(Widget* instance, int32_t width, int32_t height);
void widget_set_size_content(Widget* instance);
void widget_set_width_content(Widget* instance);
void widget_set_height_content(Widget* instance);

void widget_set_pos_x(Widget* instance, int32_t x);
void widget_set_pos_y(Widget* instance, int32_t y);
void widget_set_pos(Widget* instance, int32_t x, int32_t y);
// `align` must be at most AlignCenter.
void widget_set_align(Widget* instance, Align align);
AlignBitmask widget_align_to_bitmask(Align align);
void widget_move_to_foreground(Widget* instance);
void widget_move_to_background(Widget* instance);

void widget_set_padding(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_margin(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_scrollbar_mode(Widget* instance, WidgetScrollBarMode mode);
void widget_set_background_color(Widget* instance, Color color);
void widget_set_blend_mode(Widget* instance, WidgetBlendMode mode);
WidgetBlendMode widget_get_blend_mode(const Widget* instance);

void widget_set_input_feed_callback(Widget* instance, WidgetInputFeedCallback callback);
// Offers the event to the widget's tree; true when something in it consumed the event. When a
// handler created or deleted widgets the walk ends there and the event counts as consumed.
bool widget_input(Widget* instance, const InputEvent* event);
// What a widget without a feed callback does with an event nobody below it took: scroll on short
// Up/Down presses when its scrollbar mode is not off.
bool widget_input_feed_default(Widget* instance, const InputEvent* event);

// The object is of widget_lvgl_class or a class derived from it.
bool widget_is_widget(const lv_obj_t* obj);
// Counts every widget created and deleted. An input handler may replace a whole scene; delivery
// compares this count around each handler and stops walking a tree that may be gone.
uint32_t widget_tree_changes(void);

#ifdef __cplusplus
}
#endif
