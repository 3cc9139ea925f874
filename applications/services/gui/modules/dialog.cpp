/*
 * Builds a dialog widget from a text label and a container of two option rows, each a cursor label
 * followed by a scrolling text label. All option rows sit in one LVGL focus group that the dialog
 * creates and releases itself. Input arrives through the widget's input-feed callback: direction
 * keys move that group's focus, and a short Ok press reports the focused option's stored index to
 * the registered callback. dialog_set_options hides an option whose text is null and moves the
 * focus off it when the other option is shown.
 */
#include "dialog.h"

#include "widget_i.h"

// The option cursor: "▶".
#define DIALOG_CURSOR_TEXT "\xE2\x96\xB6"

WIDGET_CLASS(dialog_text_lvgl_class, "dialog-text", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_label_t,
             nullptr, nullptr, nullptr);
WIDGET_CLASS(dialog_cursor_lvgl_class, "dialog-cursor", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT, lv_label_t,
             nullptr, nullptr, nullptr);

static void dialog_option_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    DialogOption* option = (DialogOption*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_flex_cross_place(obj, LV_FLEX_ALIGN_CENTER, LV_PART_MAIN);
    // Not scrollable, so a long option text scrolls inside its own label instead of moving the
    // row.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    option->arrow = widget_create_obj(&dialog_cursor_lvgl_class, obj);
    lv_label_set_text(option->arrow, DIALOG_CURSOR_TEXT);
    option->label = lv_label_create(obj);
    lv_label_set_long_mode(option->label, LV_LABEL_LONG_SCROLL);
    lv_obj_set_width(option->label, LV_SIZE_CONTENT);
}

// widget_item_focus_follow gets the offsets of the child pointers whose state should follow the
// option's focus; the list ends with 0.
static void dialog_option_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    static const size_t parts[] = {offsetof(DialogOption, arrow), offsetof(DialogOption, label), 0};
    widget_item_focus_follow(e, parts);
}

WIDGET_CLASS(dialog_option_lvgl_class, "dialog-option", &lv_obj_class, WIDGET_CONTENT, WIDGET_CONTENT, DialogOption,
             dialog_option_constructor, nullptr, dialog_option_event);

// Options are found by child position: the constructor creates them in index order as the only
// children of options_cont, so child i is option i.
static DialogOption* dialog_option(Dialog* dialog, uint8_t index) {
    return (DialogOption*)lv_obj_get_child(dialog->options_cont, index);
}

// The back display stacks the options under the text, the front one puts them beside it: either
// axis moves between them.
static bool dialog_input(Widget* widget, const InputEvent* event) {
    Dialog* dialog = (Dialog*)widget;
    // The focus before the move is kept so that it can be put back if the move lands on a hidden
    // option.
    lv_obj_t* before = lv_group_get_focused(dialog->options_group);
    if(widget_list_move_focus(dialog->options_group, event, InputKeyUp, InputKeyDown) ||
       widget_list_move_focus(dialog->options_group, event, InputKeyLeft, InputKeyRight)) {
        // A hidden option is not a choice: the focus stays where it was.
        lv_obj_t* after = lv_group_get_focused(dialog->options_group);
        // Example: option 1 is hidden and option 0 has the focus; Down moves to 1, which is
        // hidden, so the focus returns to 0. The key counts as handled either way. With nothing
        // focused before, the hidden option keeps the focus.
        if(after && before && lv_obj_has_flag(after, LV_OBJ_FLAG_HIDDEN)) lv_group_focus_obj(before);
        return true;
    }
    // Only a short Ok press answers; other keys and other press types go back to the caller
    // unhandled.
    if(event->key != InputKeyOk || event->type != InputTypeShort) return false;
    DialogOption* focused = (DialogOption*)lv_group_get_focused(dialog->options_group);
    // An empty group, or one with nothing focused, leaves the key unhandled.
    if(focused == nullptr) return false;
    // The key counts as handled even when no callback is set.
    if(dialog->callback) dialog->callback(focused->index, dialog->context);
    return true;
}

static void dialog_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    Dialog* dialog = (Dialog*)obj;
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
    dialog->text = widget_create_obj(&dialog_text_lvgl_class, obj);
    lv_label_set_text(dialog->text, "");
    dialog->options_cont = lv_obj_create(obj);
    // The options stack vertically inside their container whatever the dialog's own flow is.
    lv_obj_set_flex_flow(dialog->options_cont, LV_FLEX_FLOW_COLUMN);
    // The theme has already given the dialog its flow: under the text the options span the width.
    bool column = lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) & LV_FLEX_COLUMN;
    lv_obj_set_size(dialog->options_cont, column ? LV_PCT(100) : LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    dialog->options_group = lv_group_create();
    // Without wrap, moving past the first or last option leaves the focus where it is.
    lv_group_set_wrap(dialog->options_group, false);
    for(uint8_t i = 0; i < DIALOG_OPTION_COUNT; i++) {
        DialogOption* option = (DialogOption*)widget_create_obj(&dialog_option_lvgl_class, dialog->options_cont);
        option->index = i;
        lv_label_set_text(option->label, "");
        // Options join the group in index order, so the group's focus order matches option order.
        lv_group_add_obj(dialog->options_group, &option->base);
    }
    widget_set_input_feed_callback((Widget*)obj, dialog_input);
}

static void dialog_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    // Only the group needs releasing here; the child objects are deleted by LVGL together with the
    // dialog.
    widget_group_delete(&((Dialog*)obj)->options_group);
}

WIDGET_CLASS(dialog_lvgl_class, "widget-dialog", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL, Dialog,
             dialog_constructor, dialog_destructor, nullptr);

Dialog* dialog_alloc(Widget* parent) {
    tavo_check(parent);
    return (Dialog*)widget_create_obj(&dialog_lvgl_class, &parent->base);
}

void dialog_free(Dialog* instance) {
    tavo_check(instance);
    // Deleting the LVGL object runs dialog_destructor through the class, which releases the focus
    // group.
    lv_obj_delete(&instance->base.base);
}

Widget* dialog_get_base(Dialog* instance) {
    tavo_check(instance);
    return &instance->base;
}

void dialog_set_text(Dialog* instance, const char* text) {
    tavo_check(instance && text);
    lv_label_set_text(instance->text, text);
}

void dialog_set_options(Dialog* instance, const char* text_0, const char* text_1) {
    tavo_check(instance);
    const char* texts[DIALOG_OPTION_COUNT] = {text_0, text_1};
    for(uint8_t i = 0; i < DIALOG_OPTION_COUNT; i++) {
        DialogOption* option = dialog_option(instance, i);
        // A hidden option still gets an empty text, so a label never keeps its previous text.
        lv_label_set_text(option->label, texts[i] ? texts[i] : "");
        lv_obj_set_flag(&option->base, LV_OBJ_FLAG_HIDDEN, texts[i] == nullptr);
    }
    // A hidden option cannot hold the focus.
    DialogOption* focused = (DialogOption*)lv_group_get_focused(instance->options_group);
    if(focused && texts[focused->index] == nullptr) {
        // With two options, index ^ 1 is the other one: 0 gives 1 and 1 gives 0. When both texts
        // are null, the focus stays on the hidden option.
        uint8_t other = (uint8_t)(focused->index ^ 1);
        if(texts[other]) lv_group_focus_obj(&dialog_option(instance, other)->base);
    }
}

void dialog_set_option_colors(Dialog* instance, Color color_0, Color color_1) {
    tavo_check(instance);
    const Color colors[DIALOG_OPTION_COUNT] = {color_0, color_1};
    for(uint8_t i = 0; i < DIALOG_OPTION_COUNT; i++) {
        // Colours apply only to each option's text label, not to its cursor.
        lv_obj_t* label = dialog_option(instance, i)->label;
        lv_obj_set_style_text_color(label, lv_color_make(colors[i].r, colors[i].g, colors[i].b), LV_PART_MAIN);
        lv_obj_set_style_text_opa(label, colors[i].a, LV_PART_MAIN);
    }
}

// Replaces any earlier callback; with a null one, Ok is consumed without an answer.
void dialog_set_calback(Dialog* instance, DialogCallback callback, void* context) {
    tavo_check(instance);
    instance->callback = callback;
    instance->context = context;
}
