#pragma once
// Menu and Submenu: vertical lists of items with a focus that Up and Down move and that Ok runs.
// A menu item shows an icon, a label, a sub-label and an arrow; a submenu item a cursor and a label.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*MenuItemCallback)(uint32_t index, void* context);
typedef MenuItemCallback SubmenuItemCallback;

typedef struct {
    Widget base;
    lv_group_t* group;
} Menu;

typedef struct {
    lv_obj_t base;
    lv_obj_t* icon;
    lv_obj_t* label;
    lv_obj_t* sub_label;
    lv_obj_t* arrow;
    uint32_t index;
    MenuItemCallback callback;
    void* context;
} MenuItem;

typedef struct {
    Widget base;
    lv_group_t* group;
} Submenu;

typedef struct {
    lv_obj_t base;
    lv_obj_t* cursor;
    lv_obj_t* label;
    uint32_t index;
    SubmenuItemCallback callback;
    void* context;
} SubmenuItem;

extern const lv_obj_class_t menu_lvgl_class;
extern const lv_obj_class_t menu_item_lvgl_class;
extern const lv_obj_class_t menu_icon_lvgl_class;
extern const lv_obj_class_t menu_sublabel_lvgl_class;
extern const lv_obj_class_t menu_arrow_lvgl_class;
extern const lv_obj_class_t submenu_lvgl_class;
extern const lv_obj_class_t submenu_item_lvgl_class;
extern const lv_obj_class_t submenu_cursor_lvgl_class;

Menu* menu_alloc(Widget* parent);
void menu_free(Menu* instance);
Widget* menu_get_base(Menu* instance);
// `sub_label` and `icon_source` may be null: that part is then hidden. The first item gets the focus.
void menu_add_item(Menu* instance, const char* label, const char* sub_label, const char* icon_source, uint32_t index,
                   MenuItemCallback callback, void* context);
// Removes every item.
void menu_reset(Menu* instance);
// The `index` of the focused item; 0 when the menu is empty.
uint32_t menu_get_selected_item_index(Menu* instance);
// Focuses the item added with `index` (scrolling it into view); nothing happens when there is none.
void menu_set_selected_item_index(Menu* instance, uint32_t index);

Submenu* submenu_alloc(Widget* parent);
void submenu_free(Submenu* instance);
Widget* submenu_get_base(Submenu* instance);
void submenu_add_item(Submenu* instance, const char* label, uint32_t index, SubmenuItemCallback callback,
                      void* context);
void submenu_reset(Submenu* instance);
uint32_t submenu_get_selected_item_index(Submenu* instance);
void submenu_set_selected_item_index(Submenu* instance, uint32_t index);

#ifdef __cplusplus
}
#endif
