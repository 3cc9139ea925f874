/*
 * Implements the base widget, an LVGL object of widget_lvgl_class or a class derived from it, and
 * reaches each handle through obj_of, which checks it first. Each construction and destruction
 * bumps a file-wide counter, and widget_input compares that counter around each handler so it can
 * stop walking a tree that a handler replaced. Input goes depth first: the widget's feed callback,
 * then every child widget, then the default scrolling. The list helpers drive a focus group over
 * items whose records carry a WidgetListAction at a given byte offset.
 */
#include "widget_i.h"

#include <stdlib.h>
#include <string.h>

// Unsigned, so it wraps around on overflow; callers only compare two readings for equality.
static uint32_t widget_changes;

uint32_t widget_tree_changes(void) { return widget_changes; }

static void widget_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    widget_changes++;
    // Scrollbars start off, so widget_input_feed_default never scrolls a plain widget;
    // widget_list_setup turns them on for lists.
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
}

static void widget_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    (void)obj;
    widget_changes++;
}

// A plain widget fills its parent in both directions by default and has no class event callback.
WIDGET_CLASS(widget_lvgl_class, "widget", &lv_obj_class, WIDGET_FULL, WIDGET_FULL, Widget, widget_constructor,
             widget_destructor, nullptr);

lv_obj_t* widget_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    // A parent is required; a null one stops at this check.
    tavo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(class_p, parent);
    // lv_obj_class_create_obj only allocates; the constructors, and so the counter bump, run in
    // lv_obj_class_init_obj.
    lv_obj_class_init_obj(obj);
    return obj;
}

bool widget_is_widget(const lv_obj_t* obj) { return lv_obj_has_class(obj, &widget_lvgl_class); }

// The cast holds because Widget begins with its lv_obj_t.
Widget* widget_alloc(Widget* parent) { return (Widget*)widget_create_obj(&widget_lvgl_class, &parent->base); }

// The widget's object, once the handle is known to be one.
static lv_obj_t* obj_of(Widget* instance) {
    tavo_check(instance);
    return &instance->base;
}
static const lv_obj_t* obj_of(const Widget* instance) {
    tavo_check(instance);
    return &instance->base;
}

// Children are deleted with the object, and each of their destructors bumps the change counter
// too.
void widget_free(Widget* instance) { lv_obj_delete(obj_of(instance)); }

void widget_set_visible(Widget* instance, bool visible) {
    lv_obj_set_flag(obj_of(instance), LV_OBJ_FLAG_HIDDEN, !visible);
}

bool widget_is_visible(const Widget* instance) { return !lv_obj_has_flag(obj_of(instance), LV_OBJ_FLAG_HIDDEN); }

void widget_set_ignore_layout(Widget* instance, bool ignore) {
    lv_obj_set_flag(obj_of(instance), LV_OBJ_FLAG_IGNORE_LAYOUT, ignore);
}

bool widget_does_ignore_layout(const Widget* instance) {
    return lv_obj_has_flag(obj_of(instance), LV_OBJ_FLAG_IGNORE_LAYOUT);
}

void widget_set_width(Widget* instance, int32_t width) { lv_obj_set_width(obj_of(instance), width); }
void widget_set_height(Widget* instance, int32_t height) { lv_obj_set_height(obj_of(instance), height); }
void widget_set_size(Widget* instance, int32_t width, int32_t height) {
    lv_obj_set_size(obj_of(instance), width, height);
}

int32_t widget_get_width(Widget* instance) {
    lv_obj_t* obj = obj_of(instance);
    // LVGL computes layout lazily; updating first makes the result include pending changes such as
    // content sizing instead of the last computed size.
    lv_obj_update_layout(obj);
    return lv_obj_get_width(obj);
}

int32_t widget_get_height(Widget* instance) {
    lv_obj_t* obj = obj_of(instance);
    lv_obj_update_layout(obj);
    return lv_obj_get_height(obj);
}

void widget_set_max_width(Widget* instance, int32_t width) {
    lv_obj_set_style_max_width(obj_of(instance), width, LV_PART_MAIN);
}

void widget_set_max_height(Widget* instance, int32_t height) {
    lv_obj_set_style_max_height(obj_of(instance), height, LV_PART_MAIN);
}

void widget_set_max_size(Widget* instance, int32_t width, int32_t height) {
    widget_set_max_width(instance, width);
    widget_set_max_height(instance, height);
}

void widget_set_size_content(Widget* instance) { widget_set_size(instance, LV_SIZE_CONTENT, LV_SIZE_CONTENT); }
void widget_set_width_content(Widget* instance) { widget_set_width(instance, LV_SIZE_CONTENT); }
void widget_set_height_content(Widget* instance) { widget_set_height(instance, LV_SIZE_CONTENT); }

void widget_set_pos_x(Widget* instance, int32_t x) { lv_obj_set_x(obj_of(instance), x); }
void widget_set_pos_y(Widget* instance, int32_t y) { lv_obj_set_y(obj_of(instance), y); }
void widget_set_pos(Widget* instance, int32_t x, int32_t y) { lv_obj_set_pos(obj_of(instance), x, y); }

void widget_set_align(Widget* instance, Align align) {
    lv_obj_t* obj = obj_of(instance);
    // The cast relies on Align numbering matching lv_align_t up to AlignCenter, AlignDefault being
    // 0.
    tavo_check(align <= AlignCenter);
    lv_obj_set_align(obj, (lv_align_t)align);
}

AlignBitmask widget_align_to_bitmask(Align align) {
    // Each entry ORs one horizontal and one vertical bit, e.g. AlignTopMid (2) gives HorCenter |
    // Top = 2 | 8 = 10.
    tavo_check(align < AlignMax);
    // Default places like top-left.
    static const uint8_t masks[AlignMax] = {
        AlignBitmaskLeft | AlignBitmaskTop, // AlignDefault
        AlignBitmaskLeft | AlignBitmaskTop, // AlignTopLeft
        AlignBitmaskHorCenter | AlignBitmaskTop, // AlignTopMid
        AlignBitmaskRight | AlignBitmaskTop, // AlignTopRight
        AlignBitmaskLeft | AlignBitmaskBottom, // AlignBottomLeft
        AlignBitmaskHorCenter | AlignBitmaskBottom, // AlignBottomMid
        AlignBitmaskRight | AlignBitmaskBottom, // AlignBottomRight
        AlignBitmaskLeft | AlignBitmaskVerCenter, // AlignLeftMid
        AlignBitmaskRight | AlignBitmaskVerCenter, // AlignRightMid
        AlignBitmaskHorCenter | AlignBitmaskVerCenter, // AlignCenter
    };
    return (AlignBitmask)masks[align];
}

void widget_move_to_foreground(Widget* instance) { lv_obj_move_foreground(obj_of(instance)); }
void widget_move_to_background(Widget* instance) { lv_obj_move_background(obj_of(instance)); }

typedef void (*SideSetter)(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);

// Sets the four sides of a box property, in the order left, right, top, bottom.
static void set_sides(Widget* instance, const SideSetter (&setters)[4], int32_t left, int32_t right, int32_t top,
                      int32_t bottom) {
    lv_obj_t* obj = obj_of(instance);
    const int32_t values[4] = {left, right, top, bottom};
    // The setters and values share the same side order, e.g. widget_set_padding(w, 1, 2, 3, 4)
    // sets left 1, right 2, top 3, bottom 4 on the main part.
    for(int i = 0; i < 4; i++) setters[i](obj, values[i], LV_PART_MAIN);
}

void widget_set_padding(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    static const SideSetter pad[4] = {lv_obj_set_style_pad_left, lv_obj_set_style_pad_right, lv_obj_set_style_pad_top,
                                      lv_obj_set_style_pad_bottom};
    set_sides(instance, pad, left, right, top, bottom);
}

void widget_set_margin(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    static const SideSetter margin[4] = {lv_obj_set_style_margin_left, lv_obj_set_style_margin_right,
                                         lv_obj_set_style_margin_top, lv_obj_set_style_margin_bottom};
    set_sides(instance, margin, left, right, top, bottom);
}

void widget_set_scrollbar_mode(Widget* instance, WidgetScrollBarMode mode) {
    lv_obj_t* obj = obj_of(instance);
    tavo_check(mode < WidgetScrollBarModeCount);
    lv_obj_set_scrollbar_mode(obj, (lv_scrollbar_mode_t)mode);
}

void widget_set_background_color(Widget* instance, Color color) {
    lv_obj_t* obj = obj_of(instance);
    // LVGL colours carry no alpha, so the a channel goes to background opacity instead; with a = 0
    // the background is not drawn whatever r, g and b are.
    lv_obj_set_style_bg_color(obj, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(obj, color.a, LV_PART_MAIN);
}

void widget_set_blend_mode(Widget* instance, WidgetBlendMode mode) {
    lv_obj_t* obj = obj_of(instance);
    tavo_check(mode < WidgetBlendModesCount);
    lv_obj_set_style_blend_mode(obj, (lv_blend_mode_t)mode, LV_PART_MAIN);
}

WidgetBlendMode widget_get_blend_mode(const Widget* instance) {
    return (WidgetBlendMode)lv_obj_get_style_blend_mode(obj_of(instance), LV_PART_MAIN);
}

void widget_set_input_feed_callback(Widget* instance, WidgetInputFeedCallback callback) {
    tavo_check(instance);
    instance->input_feed_callback = callback;
}

bool widget_input_feed_default(Widget* instance, const InputEvent* event) {
    tavo_check(instance && event);
    lv_obj_t* obj = &instance->base;
    // Widgets are constructed with scrollbars off, so this default only scrolls those whose mode
    // was changed, such as lists.
    if(lv_obj_get_scrollbar_mode(obj) == LV_SCROLLBAR_MODE_OFF) return false;
    if(event->type != InputTypeShort) return false;
    if(event->key != InputKeyUp && event->key != InputKeyDown) return false;
    // One eighth of the display height per press, e.g. 30 pixels on a 240-row display; the bounded
    // scroll stops at the content edges.
    int32_t step = lv_display_get_vertical_resolution(lv_obj_get_display(obj)) / 8;
    lv_obj_scroll_by_bounded(obj, 0, event->key == InputKeyUp ? -step : step, LV_ANIM_OFF);
    return true;
}

bool widget_input(Widget* instance, const InputEvent* event) {
    tavo_check(instance && event);
    lv_obj_t* obj = &instance->base;
    // A hidden widget withholds the event from its whole subtree.
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return false;
    // A handler (a menu or dialog action) may switch the scene and so delete this widget and its
    // children, or build new ones where they were: from then on nothing here may be touched.
    const uint32_t changes = widget_tree_changes();
    if(instance->input_feed_callback) {
        if(instance->input_feed_callback(instance, event)) return true;
        // Even when the callback did not consume the event, a changed tree ends delivery, since
        // this widget may no longer exist.
        if(widget_tree_changes() != changes) return true;
    }
    bool consumed = false;
    // Every child is offered the event.
    for(uint32_t i = 0; i < lv_obj_get_child_count(obj); i++) {
        // The child count is re-read each pass; it cannot change underneath because any tree
        // change returns below.
        lv_obj_t* child = lv_obj_get_child(obj, (int32_t)i);
        // Non-widget LVGL children are skipped. Every child widget is offered the event even after
        // one consumed it; consumption is only remembered.
        if(widget_is_widget(child) && widget_input((Widget*)child, event)) consumed = true;
        if(widget_tree_changes() != changes) return true;
    }
    // The default scrolling runs only when no child took the event.
    if(consumed) return true;
    return widget_input_feed_default(instance, event);
}

// Shared helpers of the widget kinds.

void widget_item_focus_follow(lv_event_t* e, const size_t* part_offsets) {
    // Other event codes leave the parts' states alone.
    lv_event_code_t code = lv_event_get_code(e);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    uint8_t* item = (uint8_t*)lv_event_get_current_target_obj(e);
    // The offset list ends at a zero entry, so offset 0, the item's own base object, cannot be
    // listed.
    for(const size_t* offset = part_offsets; *offset; offset++) {
        lv_obj_t* part = *(lv_obj_t**)(item + *offset);
        // A null part slot is skipped, so an item may lack some of its parts.
        if(part == nullptr) continue;
        lv_obj_set_state(part, LV_STATE_FOCUSED, code == LV_EVENT_FOCUSED);
    }
}

static void widget_list_scroll_begin(lv_event_t* e) {
    lv_anim_t* anim = lv_event_get_scroll_anim(e);
    // A zero-length animation makes scrolling to a newly focused item instant.
    if(anim) lv_anim_set_duration(anim, 0);
}

lv_group_t* widget_list_setup(lv_obj_t* obj) {
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
    // Lists are the widgets that scroll: the themes draw their scrollbar part.
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_AUTO);
    lv_obj_add_event_cb(obj, widget_list_scroll_begin, LV_EVENT_SCROLL_BEGIN, nullptr);
    lv_group_t* group = lv_group_create();
    // Without wrap-around, Up on the first item and Down on the last leave the focus where it is.
    lv_group_set_wrap(group, false);
    return group;
}

void widget_group_delete(lv_group_t** group) {
    // A null slot is accepted, and clearing it makes a second call harmless.
    if(*group) lv_group_delete(*group);
    *group = nullptr;
}

static bool widget_list_key_acts(const InputEvent* event) {
    return event->type == InputTypeShort || event->type == InputTypeRepeat;
}

bool widget_list_move_focus(lv_group_t* group, const InputEvent* event, InputKey prev, InputKey next) {
    // Long presses and other event types are not taken.
    if(!widget_list_key_acts(event)) return false;
    if(event->key == prev) {
        lv_group_focus_prev(group);
        return true;
    }
    if(event->key == next) {
        lv_group_focus_next(group);
        return true;
    }
    return false;
}

WidgetListAction* widget_list_focused_action(lv_group_t* group, size_t action_offset) {
    lv_obj_t* item = lv_group_get_focused(group);
    if(item == nullptr) return nullptr;
    // The action is action_offset bytes into the focused item's record; WIDGET_LIST_ACTION_CHECK
    // checks that the tail there has WidgetListAction's shape.
    return (WidgetListAction*)((uint8_t*)item + action_offset);
}

bool widget_list_focus_index(lv_group_t* group, size_t action_offset, uint32_t index) {
    uint32_t count = lv_group_get_obj_count(group);
    for(uint32_t i = 0; i < count; i++) {
        lv_obj_t* item = lv_group_get_obj_by_index(group, i);
        // A linear search in group order; when several items share an index, the first one is
        // focused.
        if(((WidgetListAction*)((uint8_t*)item + action_offset))->index != index) continue;
        lv_group_focus_obj(item);
        return true;
    }
    return false;
}

bool widget_list_input(lv_group_t* group, size_t action_offset, const InputEvent* event) {
    if(widget_list_move_focus(group, event, InputKeyUp, InputKeyDown)) return true;
    // Only a short Ok runs an action; long or repeated Ok is left to others.
    if(event->key != InputKeyOk || event->type != InputTypeShort) return false;
    WidgetListAction* action = widget_list_focused_action(group, action_offset);
    if(action == nullptr) return false;
    // An item without a callback still consumes the Ok.
    if(action->callback) action->callback(action->index, action->context);
    return true;
}

char* widget_strdup(const char* text) {
    if(text == nullptr) return nullptr;
    // The size counts the terminator, e.g. "abc" takes 4 bytes, and memcpy copies it along.
    size_t size = strlen(text) + 1;
    char* copy = (char*)malloc(size);
    memcpy(copy, text, size);
    return copy;
}
