/*
 * Two list widgets share one item pattern: a Menu holds rows of an icon, a growing label, a
 * sub-label and an arrow, and a Submenu holds rows of a cursor and a wrapping label. Each list
 * creates its own focus group through widget_list_setup, and items become children of the list
 * object and members of that group in the order they are added. Input, focusing by index and
 * reading the selection all go through the shared widget_list helpers, given the offset of the
 * item's index field. Reset deletes the items only; the group is released in the destructor.
 */
#include "menu.h"

#include "widget_i.h"

WIDGET_LIST_ACTION_CHECK(MenuItem);
WIDGET_LIST_ACTION_CHECK(SubmenuItem);

// The arrow of menu items and the cursor of submenu items: "▹".
#define MENU_POINTER_TEXT "\xE2\x96\xB9"

WIDGET_CLASS(menu_icon_lvgl_class, "menu-icon", &lv_image_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_image_t, nullptr,
             nullptr, nullptr);
WIDGET_CLASS(menu_sublabel_lvgl_class, "menu-sublabel", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_label_t,
             nullptr, nullptr, nullptr);
WIDGET_CLASS(menu_arrow_lvgl_class, "menu-arrow", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_label_t,
             nullptr, nullptr, nullptr);
WIDGET_CLASS(submenu_cursor_lvgl_class, "submenu-cursor", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_label_t,
             nullptr, nullptr, nullptr);

// Items of every list: one row that the list scrolls to when it gets the focus.
static void menu_item_row(lv_obj_t* obj) {
    // Every row is laid out left to right, does not scroll itself, and is scrolled into view by
    // the list when it gains the focus.
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
}

static void menu_item_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    MenuItem* item = (MenuItem*)obj;
    menu_item_row(obj);
    // Menu rows centre their parts vertically; submenu rows keep the default cross placement.
    lv_obj_set_style_flex_cross_place(obj, LV_FLEX_ALIGN_CENTER, LV_PART_MAIN);
    item->icon = widget_create_obj(&menu_icon_lvgl_class, obj);
    item->label = lv_label_create(obj);
    // The label takes the spare width, which pushes the sub-label and arrow to the row's right
    // end.
    lv_obj_set_flex_grow(item->label, 1);
    item->sub_label = widget_create_obj(&menu_sublabel_lvgl_class, obj);
    lv_label_set_long_mode(item->sub_label, LV_LABEL_LONG_CLIP);
    item->arrow = widget_create_obj(&menu_arrow_lvgl_class, obj);
    lv_label_set_text(item->arrow, MENU_POINTER_TEXT);
}

static void menu_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    // The main label is not among the parts that follow the row's focus state.
    static const size_t parts[] = {offsetof(MenuItem, icon), offsetof(MenuItem, sub_label), offsetof(MenuItem, arrow),
                                   0};
    widget_item_focus_follow(e, parts);
}

WIDGET_CLASS(menu_item_lvgl_class, "menu-item", &lv_obj_class, WIDGET_FULL, WIDGET_CONTENT, MenuItem,
             menu_item_constructor, nullptr, menu_item_event);

static void submenu_item_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    SubmenuItem* item = (SubmenuItem*)obj;
    menu_item_row(obj);
    item->cursor = widget_create_obj(&submenu_cursor_lvgl_class, obj);
    lv_label_set_text(item->cursor, MENU_POINTER_TEXT);
    item->label = lv_label_create(obj);
    lv_label_set_long_mode(item->label, LV_LABEL_LONG_WRAP);
    // Long texts wrap inside the row instead of running past it.
    lv_obj_set_flex_grow(item->label, 1);
}

static void submenu_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    static const size_t parts[] = {offsetof(SubmenuItem, cursor), 0};
    widget_item_focus_follow(e, parts);
}

WIDGET_CLASS(submenu_item_lvgl_class, "submenu-item", &lv_obj_class, WIDGET_FULL, WIDGET_CONTENT, SubmenuItem,
             submenu_item_constructor, nullptr, submenu_item_event);

static bool menu_input(Widget* widget, const InputEvent* event) {
    // The offset of index tells the shared list code where each item's action fields begin, since
    // both item types store them at their own positions.
    return widget_list_input(((Menu*)widget)->group, offsetof(MenuItem, index), event);
}

static bool submenu_input(Widget* widget, const InputEvent* event) {
    return widget_list_input(((Submenu*)widget)->group, offsetof(SubmenuItem, index), event);
}

static void menu_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    ((Menu*)obj)->group = widget_list_setup(obj);
    widget_set_input_feed_callback((Widget*)obj, menu_input);
}

static void menu_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    widget_group_delete(&((Menu*)obj)->group);
}

WIDGET_CLASS(menu_lvgl_class, "widget-menu", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL, Menu, menu_constructor,
             menu_destructor, nullptr);

static void submenu_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    ((Submenu*)obj)->group = widget_list_setup(obj);
    widget_set_input_feed_callback((Widget*)obj, submenu_input);
}

static void submenu_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    widget_group_delete(&((Submenu*)obj)->group);
}

WIDGET_CLASS(submenu_lvgl_class, "widget-submenu", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL, Submenu,
             submenu_constructor, submenu_destructor, nullptr);

static void menu_set_part_text(lv_obj_t* part, const char* text) {
    // A null text hides the part and leaves it with an empty string.
    lv_obj_set_flag(part, LV_OBJ_FLAG_HIDDEN, text == nullptr);
    lv_label_set_text(part, text ? text : "");
}

static uint32_t menu_selected_index(lv_group_t* group, size_t action_offset) {
    WidgetListAction* action = widget_list_focused_action(group, action_offset);
    // With nothing focused, for example in an empty list, the selected index reads 0, the same as
    // an item added with index 0.
    return action ? action->index : 0;
}

Menu* menu_alloc(Widget* parent) {
    tavo_check(parent);
    return (Menu*)widget_create_obj(&menu_lvgl_class, &parent->base);
}

void menu_free(Menu* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* menu_get_base(Menu* instance) {
    tavo_check(instance);
    return &instance->base;
}

// index is the caller's value, reported back on selection; it need not match the item's position,
// and nothing here checks for duplicates.
void menu_add_item(Menu* instance, const char* label, const char* sub_label, const char* icon_source, uint32_t index,
                   MenuItemCallback callback, void* context) {
    tavo_check(instance && label);
    MenuItem* item = (MenuItem*)widget_create_obj(&menu_item_lvgl_class, &instance->base.base);
    item->index = index;
    item->callback = callback;
    item->context = context;
    lv_label_set_text(item->label, label);
    menu_set_part_text(item->sub_label, sub_label);
    // Without a source the icon is hidden and its earlier source is left as it was.
    lv_obj_set_flag(item->icon, LV_OBJ_FLAG_HIDDEN, icon_source == nullptr);
    if(icon_source) lv_image_set_src(item->icon, icon_source);
    // Items join the group in the order added, which is also their focus order.
    lv_group_add_obj(instance->group, &item->base);
}

void menu_reset(Menu* instance) {
    tavo_check(instance);
    // lv_obj_clean deletes every item but keeps the list object and its group.
    lv_obj_clean(&instance->base.base);
}

uint32_t menu_get_selected_item_index(Menu* instance) {
    tavo_check(instance);
    return menu_selected_index(instance->group, offsetof(MenuItem, index));
}

void menu_set_selected_item_index(Menu* instance, uint32_t index) {
    tavo_check(instance);
    // Focus is found through the item's stored index, not through its position in the list.
    widget_list_focus_index(instance->group, offsetof(MenuItem, index), index);
}

Submenu* submenu_alloc(Widget* parent) {
    tavo_check(parent);
    return (Submenu*)widget_create_obj(&submenu_lvgl_class, &parent->base);
}

void submenu_free(Submenu* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* submenu_get_base(Submenu* instance) {
    tavo_check(instance);
    return &instance->base;
}

void submenu_add_item(Submenu* instance, const char* label, uint32_t index, SubmenuItemCallback callback,
                      void* context) {
    tavo_check(instance && label);
    // Submenu items are built the same way as menu items: children of the list, with the caller's
    // index, callback and context.
    SubmenuItem* item = (SubmenuItem*)widget_create_obj(&submenu_item_lvgl_class, &instance->base.base);
    item->index = index;
    item->callback = callback;
    item->context = context;
    lv_label_set_text(item->label, label);
    lv_group_add_obj(instance->group, &item->base);
}

void submenu_reset(Submenu* instance) {
    tavo_check(instance);
    // Deletes every item; the list and its focus group stay in place for new items.
    lv_obj_clean(&instance->base.base);
}

uint32_t submenu_get_selected_item_index(Submenu* instance) {
    tavo_check(instance);
    return menu_selected_index(instance->group, offsetof(SubmenuItem, index));
}

void submenu_set_selected_item_index(Submenu* instance, uint32_t index) {
    tavo_check(instance);
    // Focuses the item whose stored index matches, using the SubmenuItem offset of the index
    // field.
    widget_list_focus_index(instance->group, offsetof(SubmenuItem, index), index);
}
