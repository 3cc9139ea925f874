#pragma once
// What the widget kinds share inside the module: class definitions, the size shorthand, the focus
// follow-up of list items and the list set-up.
#include "widget.h"

#include "tavo/core/check.h"

#include <stddef.h>

// Defines an LVGL class: name, base, default size, instance record, and its own callbacks (null
// where the kind has none).
#define WIDGET_CLASS(var, class_name, base, w, h, instance, ctor, dtor, event)                        \
    const lv_obj_class_t var = {                                                                      \
        .base_class = (base),                                                                         \
        .constructor_cb = (ctor),                                                                     \
        .destructor_cb = (dtor),                                                                      \
        .event_cb = (event),                                                                          \
        .user_data = nullptr,                                                                         \
        .name = (class_name),                                                                         \
        .width_def = (w),                                                                             \
        .height_def = (h),                                                                            \
        .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,                                                    \
        .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,                                                  \
        .instance_size = sizeof(instance),                                                            \
        .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,                                    \
    }

#define WIDGET_CONTENT LV_SIZE_CONTENT
#define WIDGET_FULL LV_PCT(100)

// Creates and initialises an object of `class_p` under `parent`.
lv_obj_t* widget_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);

// Event handler of list items: adds the focused state to the parts listed in `parts` (null-ended,
// member offsets into the item record) on FOCUSED and removes it on DEFOCUSED.
void widget_item_focus_follow(lv_event_t* e, const size_t* part_offsets);

// Column flow, a scrollbar when the items overflow, instant scrolling to focused items and a focus
// group without wrap-around.
lv_group_t* widget_list_setup(lv_obj_t* obj);

// Deletes a group kept by a destructor and clears the slot.
void widget_group_delete(lv_group_t** group);

// A copy of `text` on the heap (null stays null).
char* widget_strdup(const char* text);

// The tail every selectable list item (menu and submenu items) ends with: what Ok on it does.
typedef struct {
    uint32_t index;
    void (*callback)(uint32_t index, void* context);
    void* context;
} WidgetListAction;

// Checks at file scope that `record` ends its item fields with a WidgetListAction-shaped tail
// starting at its `index` member; offsetof(record, index) is then the action offset.
#define WIDGET_LIST_ACTION_CHECK(record)                                                              \
    static_assert(offsetof(record, callback) - offsetof(record, index) == offsetof(WidgetListAction, callback), \
                  #record " list item tail");                                                         \
    static_assert(offsetof(record, context) - offsetof(record, index) == offsetof(WidgetListAction, context),   \
                  #record " list item tail")

// Up and Down (short or repeated) move the group's focus; true when the event was such a move.
bool widget_list_move_focus(lv_group_t* group, const InputEvent* event, InputKey prev, InputKey next);

// The focused item's action, or null when the group is empty.
WidgetListAction* widget_list_focused_action(lv_group_t* group, size_t action_offset);

// Focuses the item whose action has `index`; false when there is none.
bool widget_list_focus_index(lv_group_t* group, size_t action_offset, uint32_t index);

// Short Ok runs the focused item's callback; Up/Down move the focus. Other events are not taken.
bool widget_list_input(lv_group_t* group, size_t action_offset, const InputEvent* event);
