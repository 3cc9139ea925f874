/*
 * Implements a scrollable list of settings rows. Each VarItem row holds a cursor label, a wrapping
 * text label and a VarItemEditor that shows the value between a left and a right arrow. The list's
 * input callback moves focus with Up and Down. Ok flips a switch at once or opens another item's
 * editor, where Left and Right step the value and Ok or Back close it. Values pass through
 * var_item_editor_limit and var_item_editor_refresh, and the item's callback runs only when a user
 * edit changes the value.
 */
#include "var_item_list.h"

#include "lv_addons_fonts.h"
#include "widget_i.h"

#include <stdio.h>
#include <stdlib.h>

// The item cursor: "▹". The editor's arrows are "◃" and "▹" where the font has them (Tiny5 8),
// plain "<" and ">" otherwise.
#define VAR_ITEM_CURSOR_TEXT "\xE2\x96\xB9"
#define VAR_ITEM_ARROW_LEFT_TEXT "\xE2\x97\x83"
#define VAR_ITEM_ARROW_RIGHT_TEXT "\xE2\x96\xB9"

WIDGET_CLASS(var_item_cursor_lvgl_class, "var-item-cursor", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT,
             lv_label_t, nullptr, nullptr, nullptr);
WIDGET_CLASS(var_item_arrow_lvgl_class, "var-item-arrow", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT,
             lv_label_t, nullptr, nullptr, nullptr);

static void var_item_editor_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    VarItemEditor* editor = (VarItemEditor*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    // This compares font pointers, so only that exact font gets the pointer glyphs; any other
    // theme font gets plain ASCII arrows.
    bool pointers = lv_theme_get_font_normal(obj) == &lv_font_tiny5_8;
    // Creation order fixes the row: left arrow, value text, right arrow.
    editor->arrow_left = widget_create_obj(&var_item_arrow_lvgl_class, obj);
    lv_label_set_text(editor->arrow_left, pointers ? VAR_ITEM_ARROW_LEFT_TEXT : "<");
    editor->text = lv_label_create(obj);
    lv_label_set_text(editor->text, "");
    editor->arrow_right = widget_create_obj(&var_item_arrow_lvgl_class, obj);
    lv_label_set_text(editor->arrow_right, pointers ? VAR_ITEM_ARROW_RIGHT_TEXT : ">");
}

static void var_item_editor_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    VarItemEditor* editor = (VarItemEditor*)obj;
    free(editor->suffix);
    editor->suffix = nullptr;
    // choices is set only for selectors. The strings go first, then the pointer array, then the
    // record.
    if(editor->choices) {
        for(uint32_t i = 0; i < editor->choices->count; i++) free(editor->choices->text[i]);
        free(editor->choices->text);
        free(editor->choices);
        editor->choices = nullptr;
    }
}

WIDGET_CLASS(var_item_editor_lvgl_class, "var-item-editor", &lv_obj_class, WIDGET_CONTENT, WIDGET_CONTENT,
             VarItemEditor, var_item_editor_constructor, var_item_editor_destructor, nullptr);

static void var_item_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    VarItem* item = (VarItem*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    // SCROLL_ON_FOCUS scrolls the list so that a newly focused row comes into view.
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    item->cursor = widget_create_obj(&var_item_cursor_lvgl_class, obj);
    lv_label_set_text(item->cursor, VAR_ITEM_CURSOR_TEXT);
    item->label = lv_label_create(obj);
    // The label takes the width left over by cursor and editor and wraps long text onto more
    // lines.
    lv_obj_set_flex_grow(item->label, 1);
    lv_label_set_long_mode(item->label, LV_LABEL_LONG_WRAP);
    item->editor = (VarItemEditor*)widget_create_obj(&var_item_editor_lvgl_class, obj);
}

static void var_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    // A zero-terminated list of field offsets, here only the cursor, passed to
    // widget_item_focus_follow after the base class has handled the event.
    static const size_t parts[] = {offsetof(VarItem, cursor), 0};
    widget_item_focus_follow(e, parts);
}

WIDGET_CLASS(var_item_lvgl_class, "var-item", &lv_obj_class, WIDGET_FULL, WIDGET_CONTENT, VarItem,
             var_item_constructor, nullptr, var_item_event);

static bool var_item_editor_bounded_below(const VarItemEditor* editor) {
    return !(editor->flags & VarItemFlagMinIsInf);
}

static bool var_item_editor_bounded_above(const VarItemEditor* editor) {
    return !(editor->flags & VarItemFlagMaxIsInf);
}

// Example for a 0..10 spinbox: 12 becomes 10 and -3 becomes 0, but with VarItemFlagMinIsInf set,
// -3 stays -3. Working in int64_t lets value plus step or minus one go past the int32 range before
// the final clamp brings it back.
static int32_t var_item_editor_limit(const VarItemEditor* editor, int64_t value) {
    if(var_item_editor_bounded_below(editor) && value < editor->min) value = editor->min;
    if(var_item_editor_bounded_above(editor) && value > editor->max) value = editor->max;
    // A selector's value indexes its choices whatever the flags say.
    if(editor->type == VarItemTypeSelector) {
        // With choices 0..2 and MinIsInf set, -1 still becomes 0.
        if(value < 0) value = 0;
        if(value > editor->max) value = editor->max;
    }
    if(value < INT32_MIN) value = INT32_MIN;
    if(value > INT32_MAX) value = INT32_MAX;
    return (int32_t)value;
}

// Text and arrows follow the value: an arrow is disabled where the value cannot go further.
static void var_item_editor_refresh(VarItemEditor* editor) {
    const char* suffix = editor->suffix ? editor->suffix : "";
    int32_t v = editor->value;
    switch(editor->type) {
        case VarItemTypeSpinbox: lv_label_set_text_fmt(editor->text, "%ld%s", (long)v, suffix); break;
        // Shows value / 60, a colon and the remainder in two digits, with any sign first: 75 gives
        // 1:15 and -75 gives -1:15.
        case VarItemTypeTimebox:
            lv_label_set_text_fmt(editor->text, "%s%ld:%02ld", v < 0 ? "-" : "", labs((long)v) / 60,
                                  labs((long)v) % 60);
            break;
        case VarItemTypeSelector:
            // Indexes choices->text by the value, so a selector's choices must be attached before
            // its first refresh.
            lv_label_set_text_fmt(editor->text, "%s%s", editor->choices->text[v], suffix);
            break;
        case VarItemTypeSwitch: lv_label_set_text(editor->text, v ? "On" : "Off"); break;
        default: tavo_crash(TAVO_CRASH_CODE_CHECK);
    }
    // An arrow is disabled when one unit further would be limited back to the current value. For
    // 0..10 at 0, limit(-1) gives 0, so the left arrow is disabled; at 5 both stay enabled. Only a
    // move of 1 is tested, whatever the step.
    bool at_min = var_item_editor_limit(editor, (int64_t)v - 1) == v;
    bool at_max = var_item_editor_limit(editor, (int64_t)v + 1) == v;
    lv_obj_set_state(editor->arrow_left, LV_STATE_DISABLED, at_min);
    lv_obj_set_state(editor->arrow_right, LV_STATE_DISABLED, at_max);
}

// The editor is created as a child of its VarItem, so its parent is the row.
static VarItem* var_item_of(VarItemEditor* editor) { return (VarItem*)lv_obj_get_parent(&editor->base); }

static void var_item_editor_change(VarItemEditor* editor, int64_t value) {
    int32_t limited = var_item_editor_limit(editor, value);
    // A move that the limits fold back onto the current value, such as Right at the maximum,
    // changes nothing and skips the callback.
    if(limited == editor->value) return;
    editor->value = limited;
    var_item_editor_refresh(editor);
    // The callback receives the row, not the editor, plus the context given when the item was
    // added.
    if(editor->callback) editor->callback(var_item_of(editor), editor->context);
}

static void var_item_list_set_edited(VarItemList* list, VarItemEditor* editor) {
    VarItemEditor* old = list->edited;
    if(old) {
        // EDITED is set and cleared on editor and cursor together. The group's editing mode
        // follows whether any editor is open.
        lv_obj_remove_state(&old->base, LV_STATE_EDITED);
        lv_obj_remove_state(var_item_of(old)->cursor, LV_STATE_EDITED);
    }
    list->edited = editor;
    if(editor) {
        lv_obj_add_state(&editor->base, LV_STATE_EDITED);
        lv_obj_add_state(var_item_of(editor)->cursor, LV_STATE_EDITED);
    }
    lv_group_set_editing(list->group, editor != nullptr);
}

static bool var_item_list_key_acts(const InputEvent* event) {
    // Only short presses and repeats count, so holding Left keeps stepping while other event types
    // do nothing.
    return event->type == InputTypeShort || event->type == InputTypeRepeat;
}

static bool var_item_list_input_editing(VarItemList* list, const InputEvent* event) {
    VarItemEditor* editor = list->edited;
    // Ok or Back end editing and are consumed, whatever the item's type.
    if(event->type == InputTypeShort && (event->key == InputKeyOk || event->key == InputKeyBack)) {
        var_item_list_set_edited(list, nullptr);
        return true;
    }
    if(var_item_list_key_acts(event) && (event->key == InputKeyLeft || event->key == InputKeyRight)) {
        // Selectors and switches always move by one. Spinboxes and timeboxes move by their step,
        // so step 5 from 10 with Left gives 5.
        int32_t step = editor->type == VarItemTypeSelector || editor->type == VarItemTypeSwitch ? 1 : editor->step;
        var_item_editor_change(editor, (int64_t)editor->value + (event->key == InputKeyLeft ? -step : step));
        return true;
    }
    // While a value is being edited the focus stays on its item.
    return event->key == InputKeyUp || event->key == InputKeyDown;
}

static bool var_item_list_input(Widget* widget, const InputEvent* event) {
    VarItemList* list = (VarItemList*)widget;
    // While an editor is open, every key goes to it first.
    if(list->edited) return var_item_list_input_editing(list, event);
    if(widget_list_move_focus(list->group, event, InputKeyUp, InputKeyDown)) return true;
    // Only a short Ok acts on the focused item; other keys are left unhandled for the caller.
    if(event->key != InputKeyOk || event->type != InputTypeShort) return false;
    VarItem* item = (VarItem*)lv_group_get_focused(list->group);
    if(item == nullptr) return false;
    VarItemEditor* editor = item->editor;
    // A switch flips between 0 and 1 without entering edit mode and runs its callback at once.
    if(editor->type == VarItemTypeSwitch) var_item_editor_change(editor, !editor->value);
    else var_item_list_set_edited(list, editor);
    return true;
}

static void var_item_list_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    VarItemList* list = (VarItemList*)obj;
    // edited is null while no item is being edited; input handling checks it before anything else.
    list->group = widget_list_setup(obj);
    list->edited = nullptr;
    widget_set_input_feed_callback((Widget*)obj, var_item_list_input);
}

static void var_item_list_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    VarItemList* list = (VarItemList*)obj;
    // edited is cleared before the group is deleted, so no pointer to an editor outlives the
    // list's teardown.
    list->edited = nullptr;
    widget_group_delete(&list->group);
}

WIDGET_CLASS(var_item_list_lvgl_class, "widget-var-item-list", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL,
             VarItemList, var_item_list_constructor, var_item_list_destructor, nullptr);

VarItemList* var_item_list_alloc(Widget* parent) {
    tavo_check(parent);
    return (VarItemList*)widget_create_obj(&var_item_list_lvgl_class, &parent->base);
}

void var_item_list_free(VarItemList* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* var_item_list_get_base(VarItemList* instance) {
    tavo_check(instance);
    return &instance->base;
}

static VarItem* var_item_list_add(VarItemList* list, const char* label, VarItemType type, const char* suffix,
                                  int32_t min, int32_t max, int32_t step, VarItemChangeCallback callback,
                                  void* context) {
    tavo_check(list && label);
    tavo_check(min <= max);
    VarItem* item = (VarItem*)widget_create_obj(&var_item_lvgl_class, &list->base.base);
    lv_label_set_text(item->label, label);
    VarItemEditor* editor = item->editor;
    editor->type = type;
    editor->min = min;
    editor->max = max;
    editor->step = step;
    // Every item starts at its minimum, which is 0 for a selector or switch.
    editor->value = min;
    editor->suffix = widget_strdup(suffix);
    editor->callback = callback;
    editor->context = context;
    // Adding the row to the group is what makes it reachable by the list's Up and Down handling.
    lv_group_add_obj(list->group, &item->base);
    return item;
}

VarItem* var_item_list_add_timebox(VarItemList* instance, const char* label, int32_t min_mn, int32_t max_mn,
                                   int32_t step_mn, VarItemChangeCallback callback, void* context) {
    tavo_check(step_mn > 0);
    VarItem* item =
        var_item_list_add(instance, label, VarItemTypeTimebox, nullptr, min_mn, max_mn, step_mn, callback, context);
    // Refreshing at once fills in the text and arrow states for the starting value.
    var_item_editor_refresh(item->editor);
    return item;
}

VarItem* var_item_list_add_spinbox(VarItemList* instance, const char* label, const char* suffix, int32_t min,
                                   int32_t max, int32_t step, VarItemChangeCallback callback, void* context) {
    tavo_check(step > 0);
    VarItem* item = var_item_list_add(instance, label, VarItemTypeSpinbox, suffix, min, max, step, callback, context);
    var_item_editor_refresh(item->editor);
    return item;
}

static VarItemSelectorChoices* var_item_choices_alloc(uint32_t count) {
    VarItemSelectorChoices* choices = (VarItemSelectorChoices*)malloc(sizeof(VarItemSelectorChoices));
    // Only the pointer array is allocated here; the caller fills each of the count entries.
    choices->text = (char**)malloc(sizeof(char*) * count);
    choices->count = count;
    return choices;
}

VarItem* var_item_list_add_selector(VarItemList* instance, const char* label, const char* suffix,
                                    const char* const* choice_text, uint32_t choice_count,
                                    VarItemChangeCallback callback, void* context) {
    tavo_check(choice_text && choice_count > 0);
    // The bounds are 0 and count - 1, so the value is the index of the shown choice; 3 choices
    // give 0..2.
    VarItem* item = var_item_list_add(instance, label, VarItemTypeSelector, suffix, 0, (int32_t)choice_count - 1, 1,
                                      callback, context);
    VarItemSelectorChoices* choices = var_item_choices_alloc(choice_count);
    for(uint32_t i = 0; i < choice_count; i++) {
        tavo_check(choice_text[i]);
        choices->text[i] = widget_strdup(choice_text[i]);
    }
    item->editor->choices = choices;
    var_item_editor_refresh(item->editor);
    return item;
}

VarItem* var_item_list_add_selector_key_value(VarItemList* instance, const char* label, const char* suffix,
                                              const VarItemKeyValue* choices, uint32_t choice_count,
                                              VarItemChangeCallback callback, void* context) {
    tavo_check(choices && choice_count > 0);
    VarItem* item = var_item_list_add(instance, label, VarItemTypeSelector, suffix, 0, (int32_t)choice_count - 1, 1,
                                      callback, context);
    VarItemSelectorChoices* texts = var_item_choices_alloc(choice_count);
    for(uint32_t i = 0; i < choice_count; i++) {
        tavo_check(choices[i].key);
        // Only the keys are copied; the values are not stored, so var_item_set_value_key_value
        // must be given the table again to map back.
        texts->text[i] = widget_strdup(choices[i].key);
    }
    item->editor->choices = texts;
    var_item_editor_refresh(item->editor);
    return item;
}

VarItem* var_item_list_add_switch(VarItemList* instance, const char* label, VarItemChangeCallback callback,
                                  void* context) {
    // A switch runs 0..1 with step 1: 0 shows Off and 1 shows On.
    VarItem* item = var_item_list_add(instance, label, VarItemTypeSwitch, nullptr, 0, 1, 1, callback, context);
    var_item_editor_refresh(item->editor);
    return item;
}

void var_item_set_value(VarItem* item, int32_t value) {
    tavo_check(item);
    VarItemEditor* editor = item->editor;
    // The value is limited and redrawn but no callback runs, unlike a user edit; 20 on a 0..10
    // spinbox stores 10.
    editor->value = var_item_editor_limit(editor, value);
    var_item_editor_refresh(editor);
}

bool var_item_set_value_key_value(VarItem* item, const VarItemKeyValue* choices, uint32_t choice_count,
                                  int32_t value) {
    tavo_check(item && choices);
    tavo_check(item->editor->type == VarItemTypeSelector);
    for(uint32_t i = 0; i < choice_count; i++) {
        // The first entry whose value matches wins, and its index becomes the item's value. If
        // none matches, false is returned and the value stays as it was.
        if(choices[i].value != value) continue;
        var_item_set_value(item, (int32_t)i);
        return true;
    }
    return false;
}

int32_t var_item_get_value(const VarItem* item) {
    tavo_check(item);
    return item->editor->value;
}

void var_item_set_flags(VarItem* item, uint32_t flags) {
    tavo_check(item);
    // Replaces all the flags, then redraws so the arrows follow the new bounds. The stored value
    // is not limited again.
    item->editor->flags = flags;
    var_item_editor_refresh(item->editor);
}
