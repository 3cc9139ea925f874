// The list and dialog widgets on the device's themes: focus moved by Up and Down without
// wrap-around, Ok running the focused item, the focused state following onto the item's parts,
// scrolling to the focused item, value editing with its bounds, and the dialog's two options.
#include "gui_test_fixture.h"

#include "dialog.h"
#include "menu.h"
#include "qr_code.h"
#include "status_view.h"
#include "var_item_list.h"
#include "zbar_decode.h"

#include <string>
#include <vector>

namespace {

// Adds nothing to GuiRenderTest; each test calls make_panel itself to choose the display.
class GuiLists : public GuiRenderTest {};

// Builds a key event of the given type, short by default; the last two fields are left at zero.
InputEvent key(InputKey k, InputType type = InputTypeShort) { return InputEvent{k, type, 0, 0}; }

// Global because the item callback only receives the index and an unused context; each test clears
// it before use.
std::vector<uint32_t> g_activated;
void record_index(uint32_t index, void*) { g_activated.push_back(index); }

// Menu and submenu behave alike; each case builds one of them with items 10, 11, 12, 13, 14.
struct ListKind {
    // Lets one test body drive Menu and Submenu alike; selected and select work with the index
    // each item was added with, not its position.
    const char* name;
    Widget* (*build)(Widget* parent);
    uint32_t (*selected)(Widget* list);
    void (*select)(Widget* list, uint32_t index);
    void (*reset)(Widget* list);
};

const ListKind kListKinds[] = {
    {"menu",
     [](Widget* parent) {
         Menu* menu = menu_alloc(parent);
         for(uint32_t i = 10; i < 15; i++) {
             std::string text = "Item " + std::to_string(i);
             // Odd indices 11 and 13 get a sub-label and even ones none, so both item shapes are
             // in the list.
             menu_add_item(menu, text.c_str(), i % 2 ? "sub" : nullptr, nullptr, i, record_index, nullptr);
         }
         return menu_get_base(menu);
     },
     [](Widget* w) { return menu_get_selected_item_index((Menu*)w); },
     [](Widget* w, uint32_t i) { menu_set_selected_item_index((Menu*)w, i); },
     [](Widget* w) { menu_reset((Menu*)w); }},
    {"submenu",
     [](Widget* parent) {
         Submenu* submenu = submenu_alloc(parent);
         for(uint32_t i = 10; i < 15; i++) {
             std::string text = "Item " + std::to_string(i);
             submenu_add_item(submenu, text.c_str(), i, record_index, nullptr);
         }
         return submenu_get_base(submenu);
     },
     [](Widget* w) { return submenu_get_selected_item_index((Submenu*)w); },
     [](Widget* w, uint32_t i) { submenu_set_selected_item_index((Submenu*)w, i); },
     [](Widget* w) { submenu_reset((Submenu*)w); }},
};

// Traced: Up at 10 stays at 10, Down goes to 11, the repeat to 12, and the long press changes
// nothing, so Ok runs 12; five more Downs stop at 14.
TEST_F(GuiLists, UpDownMoveTheFocusWithoutWrapAndOkRunsTheFocusedItem) {
    for(const ListKind& kind : kListKinds) {
        SCOPED_TRACE(kind.name);
        make_panel(true);
        g_activated.clear();
        Widget* list = kind.build(root());
        EXPECT_EQ(kind.selected(list), 10u) << "the first item has the focus";
        InputEvent up = key(InputKeyUp), down = key(InputKeyDown), ok = key(InputKeyOk);
        InputEvent down_repeat = key(InputKeyDown, InputTypeRepeat), down_long = key(InputKeyDown, InputTypeLong);
        EXPECT_TRUE(widget_input(list, &up));
        EXPECT_EQ(kind.selected(list), 10u) << "no wrap-around at the top";
        EXPECT_TRUE(widget_input(list, &down));
        EXPECT_TRUE(widget_input(list, &down_repeat));
        EXPECT_FALSE(widget_input(list, &down_long)) << "a long press is not a step";
        EXPECT_EQ(kind.selected(list), 12u);
        EXPECT_TRUE(widget_input(list, &ok));
        EXPECT_EQ(g_activated, std::vector<uint32_t>{12});
        for(int i = 0; i < 5; i++) widget_input(list, &down);
        EXPECT_EQ(kind.selected(list), 14u) << "no wrap-around at the bottom";
        InputEvent back = key(InputKeyBack), ok_long = key(InputKeyOk, InputTypeLong);
        EXPECT_FALSE(widget_input(list, &back)) << "Back is left to the application";
        EXPECT_FALSE(widget_input(list, &ok_long));
        EXPECT_EQ(g_activated.size(), 1u);

        kind.select(list, 11);
        EXPECT_EQ(kind.selected(list), 11u);
        // 99 is not an index of any item, so the focus must stay on 11.
        kind.select(list, 99);
        EXPECT_EQ(kind.selected(list), 11u) << "an unknown index leaves the focus";
        // Reset deletes every item, after which the selected index reads 0.
        kind.reset(list);
        EXPECT_EQ(lv_obj_get_child_count(&list->base), 0u);
        EXPECT_EQ(kind.selected(list), 0u);
        EXPECT_FALSE(widget_input(list, &ok)) << "an empty list runs nothing";
        widget_free(list);
    }
}

// A scene whose list action replaces it: the scene's container (the list and a sibling) is deleted
// and the next scene's container, with a widget of its own, is built in the same place.
struct ReplacedScene {
    // outer survives the scene change; container is the part that is freed and rebuilt.
    Widget* outer = nullptr;
    Widget* container = nullptr;
    std::vector<std::string> seen;
};
// Global because the callbacks are registered with a null context.
ReplacedScene* g_scene = nullptr;

// Names the widget by its position among its siblings and returns false, so the event goes on to
// the next sibling.
bool record_seen(Widget* w, const InputEvent*) {
    g_scene->seen.push_back(lv_obj_get_index(&w->base) == 0 ? "first" : "second");
    return false;
}

Widget* watched_in(Widget* parent) {
    Widget* w = widget_alloc(parent);
    widget_set_input_feed_callback(w, record_seen);
    return w;
}

// Frees the container that holds the list or dialog still running this action, then builds a new
// one with two watched widgets at positions 0 and 1.
void replace_scene(uint32_t, void*) {
    g_scene->seen.push_back("action");
    widget_free(g_scene->container);
    g_scene->container = widget_alloc(g_scene->outer);
    watched_in(g_scene->container);
    watched_in(g_scene->container);
}

// The action of a menu or dialog that switches the scene ends the delivery: the widgets that were
// next in the old scene are gone and the new scene's must not see the key that opened it.
TEST_F(GuiLists, ActionThatReplacesTheSceneEndsTheDelivery) {
    struct Kind {
        const char* name;
        Widget* (*build)(Widget* parent);
    };
    const Kind kinds[] = {
        {"menu",
         [](Widget* parent) {
             Menu* menu = menu_alloc(parent);
             menu_add_item(menu, "Next", nullptr, nullptr, 0, replace_scene, nullptr);
             return menu_get_base(menu);
         }},
        {"dialog",
         [](Widget* parent) {
             Dialog* dialog = dialog_alloc(parent);
             dialog_set_text(dialog, "Go on?");
             dialog_set_options(dialog, "Yes", "No");
             // Adapts the dialog's uint8_t callback to replace_scene's uint32_t index.
             dialog_set_calback(dialog, [](uint8_t index, void* context) { replace_scene(index, context); }, nullptr);
             return dialog_get_base(dialog);
         }},
    };
    for(const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        make_panel(true);
        ReplacedScene scene;
        g_scene = &scene;
        scene.outer = widget_alloc(root());
        scene.container = widget_alloc(scene.outer);
        kind.build(scene.container);
        // This sibling follows the list or dialog, so it would see Ok if delivery went on after
        // the action.
        watched_in(scene.container);
        InputEvent ok = key(InputKeyOk);
        // True because the list or dialog used Ok; seen holding only "action" shows neither the
        // freed sibling nor the new widgets received it.
        EXPECT_TRUE(widget_input(scene.outer, &ok));
        EXPECT_EQ(scene.seen, (std::vector<std::string>{"action"}));
        scene.seen.clear();
        // The new widgets both return false, so the whole delivery reports false while each of
        // them sees the key in order.
        EXPECT_FALSE(widget_input(scene.outer, &ok));
        EXPECT_EQ(scene.seen, (std::vector<std::string>{"first", "second"})) << "the next event reaches the new scene";
        widget_free(scene.outer);
    }
}

TEST_F(GuiLists, TheListScrollsAtOnceToTheFocusedItem) {
    for(const ListKind& kind : kListKinds) {
        SCOPED_TRACE(kind.name);
        make_panel(true);
        Widget* list = kind.build(root());
        // At 30 pixels the last of five items lies below the visible area, so focusing it must
        // scroll the list.
        widget_set_height(list, 30);
        // Item coordinates exist only after a layout pass, which the scrolling on focus relies on.
        lv_obj_update_layout(&list->base);
        InputEvent down = key(InputKeyDown);
        for(int i = 0; i < 4; i++) widget_input(list, &down);
        // Applies the scroll before the item coordinates are read.
        lv_obj_update_layout(&list->base);
        // Child 4 is item 14, the last one.
        lv_obj_t* last = lv_obj_get_child(&list->base, 4);
        EXPECT_GT(lv_obj_get_scroll_y(&list->base), 0);
        EXPECT_LE(last->coords.y2, list->base.coords.y2) << "the focused item is in view without animation";
        EXPECT_GE(last->coords.y1, list->base.coords.y1);
        widget_free(list);
    }
}

TEST_F(GuiLists, MenuFocusRestylesTheItemsPartsAndMissingPartsAreHidden) {
    make_panel(true);
    Menu* menu = menu_alloc(root());
    menu_add_item(menu, "One", "x", nullptr, 1, nullptr, nullptr);
    menu_add_item(menu, "Two", nullptr, nullptr, 2, nullptr, nullptr);
    // Items are the menu's direct children in the order they were added.
    MenuItem* one = (MenuItem*)lv_obj_get_child(&menu->base.base, 0);
    MenuItem* two = (MenuItem*)lv_obj_get_child(&menu->base.base, 1);
    // The first item is focused at once and its state is copied onto the icon, sub-label and
    // arrow; the label is left to inherit it.
    for(lv_obj_t* part : {one->icon, one->sub_label, one->arrow}) EXPECT_TRUE(lv_obj_has_state(part, LV_STATE_FOCUSED));
    EXPECT_FALSE(lv_obj_has_state(one->label, LV_STATE_FOCUSED)) << "the label follows through inheritance";
    InputEvent down = key(InputKeyDown);
    widget_input(menu_get_base(menu), &down);
    EXPECT_FALSE(lv_obj_has_state(one->arrow, LV_STATE_FOCUSED));
    EXPECT_TRUE(lv_obj_has_state(two->arrow, LV_STATE_FOCUSED));
    // No icon was given, so it is hidden; only item one has a sub-label ("x") to show.
    EXPECT_TRUE(lv_obj_has_flag(one->icon, LV_OBJ_FLAG_HIDDEN));
    EXPECT_FALSE(lv_obj_has_flag(one->sub_label, LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(two->sub_label, LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(lv_label_get_long_mode(one->sub_label), LV_LABEL_LONG_CLIP);
    // Unfocused items of the back theme are grey; the focused one is inverted (black on white).
    lv_obj_update_layout(lv_screen_active());
    EXPECT_EQ(lv_obj_get_style_bg_opa(&two->base, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_style_bg_opa(&one->base, LV_PART_MAIN), LV_OPA_TRANSP);
}

// Value items: each case adds one item, optionally sets a value and flags, then presses keys.
struct VarCase {
    const char* name;
    VarItem* (*add)(VarItemList* list);
    int32_t start; // set before the keys (INT32_MIN: leave)
    uint32_t flags;
    std::vector<InputKey> keys;
    int32_t value;
    const char* text;
    int changes; // callback calls
    bool left_disabled, right_disabled;
};

// Counts change-callback calls; reset before each case.
int g_changes;
void count_change(VarItem*, void*) { g_changes++; }

const char* const kModes[] = {"Eco", "Normal", "Turbo"};
// Cast because the key field is a non-const char pointer.
const VarItemKeyValue kLevels[] = {{(char*)"Low", 10}, {(char*)"Mid", 50}, {(char*)"High", 90}};

// Range 0 to 100 in steps of 5 with a "%" suffix; from 95, two Rights give 100 and then stop, one
// change only.
VarItem* add_spin(VarItemList* l) { return var_item_list_add_spinbox(l, "Volume", "%", 0, 100, 5, count_change, nullptr); }
// Range 30 to 180 in steps of 15 shown as hours and minutes: 30 + 15 + 15 = 60 reads "1:00".
VarItem* add_time(VarItemList* l) { return var_item_list_add_timebox(l, "Sleep", 30, 180, 15, count_change, nullptr); }
VarItem* add_sel(VarItemList* l) { return var_item_list_add_selector(l, "Mode", nullptr, kModes, 3, count_change, nullptr); }
VarItem* add_kv(VarItemList* l) {
    return var_item_list_add_selector_key_value(l, "Level", "!", kLevels, 3, count_change, nullptr);
}
VarItem* add_switch(VarItemList* l) { return var_item_list_add_switch(l, "Sound", count_change, nullptr); }

using K = InputKey;
// Ok starts editing and Left or Right step only while editing; Ok or Back ends it. Setting 250
// clamps to 100 without a callback. Selector values are choice indices, and a switch flips on Ok
// without editing.
const VarCase kVarCases[] = {
    {"spin fresh", add_spin, INT32_MIN, 0, {}, 0, "0%", 0, true, false},
    {"spin left/right need editing", add_spin, INT32_MIN, 0, {K::InputKeyRight}, 0, "0%", 0, true, false},
    {"spin steps", add_spin, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyRight, K::InputKeyRight}, 10, "10%", 2, false,
     false},
    {"spin stops at max", add_spin, 95, 0, {K::InputKeyOk, K::InputKeyRight, K::InputKeyRight}, 100, "100%", 1, false,
     true},
    {"spin open max", add_spin, 100, VarItemFlagMaxIsInf, {K::InputKeyOk, K::InputKeyRight}, 105, "105%", 1, false,
     false},
    {"spin open min", add_spin, 0, VarItemFlagMinIsInf, {K::InputKeyOk, K::InputKeyLeft}, -5, "-5%", 1, false, false},
    {"spin set clamps", add_spin, 250, 0, {}, 100, "100%", 0, false, true},
    {"spin editing ends on ok", add_spin, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyOk, K::InputKeyRight}, 0, "0%", 0,
     true, false},
    {"spin editing ends on back", add_spin, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyBack, K::InputKeyRight}, 0, "0%",
     0, true, false},
    {"time hours and minutes", add_time, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyRight, K::InputKeyRight}, 60, "1:00",
     2, false, false},
    {"time at min", add_time, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyLeft}, 30, "0:30", 0, true, false},
    {"time max", add_time, 170, 0, {K::InputKeyOk, K::InputKeyRight}, 180, "3:00", 1, false, true},
    {"selector walks choices", add_sel, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyRight}, 1, "Normal", 1, false, false},
    {"selector stops at last", add_sel, 2, 0, {K::InputKeyOk, K::InputKeyRight}, 2, "Turbo", 0, false, true},
    {"selector ignores open bounds", add_sel, 2, VarItemFlagMaxIsInf, {K::InputKeyOk, K::InputKeyRight}, 2, "Turbo",
     0, false, true},
    {"key value with suffix", add_kv, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyRight, K::InputKeyRight}, 2, "High!",
     2, false, true},
    {"switch flips on ok", add_switch, INT32_MIN, 0, {K::InputKeyOk}, 1, "On", 1, false, true},
    {"switch flips back", add_switch, INT32_MIN, 0, {K::InputKeyOk, K::InputKeyOk}, 0, "Off", 2, true, false},
};

TEST_F(GuiLists, ValueItemsStepFormatAndBoundTheirValues) {
    for(const VarCase& c : kVarCases) {
        SCOPED_TRACE(c.name);
        make_panel(true);
        g_changes = 0;
        VarItemList* list = var_item_list_alloc(root());
        VarItem* item = c.add(list);
        // Flags are applied before the start value, so that value is set under the bounds the case
        // asks for.
        if(c.flags) var_item_set_flags(item, c.flags);
        if(c.start != INT32_MIN) var_item_set_value(item, c.start);
        for(InputKey k : c.keys) {
            InputEvent e = key(k);
            widget_input(var_item_list_get_base(list), &e);
        }
        EXPECT_EQ(var_item_get_value(item), c.value);
        // The editor's text label holds the formatted value with its suffix.
        EXPECT_STREQ(lv_label_get_text(item->editor->text), c.text);
        EXPECT_EQ(g_changes, c.changes);
        EXPECT_EQ(lv_obj_has_state(item->editor->arrow_left, LV_STATE_DISABLED), c.left_disabled);
        EXPECT_EQ(lv_obj_has_state(item->editor->arrow_right, LV_STATE_DISABLED), c.right_disabled);
        var_item_list_free(list);
    }
}

TEST_F(GuiLists, EditingMarksTheEditorAndCursorAndHoldsTheFocus) {
    make_panel(true);
    VarItemList* list = var_item_list_alloc(root());
    VarItem* first = add_spin(list);
    VarItem* second = add_switch(list);
    Widget* w = var_item_list_get_base(list);
    InputEvent ok = key(InputKeyOk), down = key(InputKeyDown), back = key(InputKeyBack);
    EXPECT_TRUE(widget_input(w, &ok));
    // edited points at the editor being changed and is null when nothing is.
    EXPECT_EQ(list->edited, first->editor);
    EXPECT_TRUE(lv_obj_has_state(&first->editor->base, LV_STATE_EDITED));
    EXPECT_TRUE(lv_obj_has_state(first->cursor, LV_STATE_EDITED));
    // Down is consumed while editing, but the focus stays on the edited item.
    EXPECT_TRUE(widget_input(w, &down));
    EXPECT_EQ(lv_group_get_focused(list->group), &first->base) << "the focus stays while editing";
    EXPECT_TRUE(widget_input(w, &back));
    EXPECT_EQ(list->edited, nullptr);
    EXPECT_FALSE(lv_obj_has_state(&first->editor->base, LV_STATE_EDITED));
    // Once editing has ended, Back is no longer consumed.
    EXPECT_FALSE(widget_input(w, &back)) << "Back outside editing is the application's";
    EXPECT_TRUE(widget_input(w, &down));
    EXPECT_EQ(lv_group_get_focused(list->group), &second->base);
    EXPECT_TRUE(lv_obj_has_state(second->cursor, LV_STATE_FOCUSED));
    EXPECT_FALSE(lv_obj_has_state(first->cursor, LV_STATE_FOCUSED));
}

TEST_F(GuiLists, KeyValueSelectionByValueAndPlainEditorArrowsOnTheBack) {
    make_panel(true);
    VarItemList* list = var_item_list_alloc(root());
    VarItem* item = add_kv(list);
    // 50 matches "Mid", so the value becomes its index 1; 51 matches no entry and leaves it.
    EXPECT_TRUE(var_item_set_value_key_value(item, kLevels, 3, 50));
    EXPECT_EQ(var_item_get_value(item), 1);
    EXPECT_FALSE(var_item_set_value_key_value(item, kLevels, 3, 51));
    EXPECT_EQ(var_item_get_value(item), 1);
    EXPECT_STREQ(lv_label_get_text(item->editor->arrow_left), "<") << "the back display's normal font is Ark";
}

TEST_F(GuiLists, EditorArrowsArePointersInTheFrontDisplaysFont) {
    make_panel(false);
    VarItemList* front = var_item_list_alloc(root());
    VarItem* front_item = add_spin(front);
    // The front display's arrows are compared byte for byte with the expected label text.
    EXPECT_STREQ(lv_label_get_text(front_item->editor->arrow_left), "\xE2\x97\x83");
    EXPECT_STREQ(lv_label_get_text(front_item->editor->arrow_right), "\xE2\x96\xB9");
}

std::vector<uint8_t> g_answers;
void record_answer(uint8_t index, void*) { g_answers.push_back(index); }

TEST_F(GuiLists, DialogOptionsAreChosenWithEitherAxisAndHiddenOnesAreSkipped) {
    struct Case {
        const char* name;
        const char* text_1;
        std::vector<InputKey> keys;
        std::vector<uint8_t> answers;
    };
    // A null second text hides that option, so Down has nothing to reach. In "back and forth",
    // Down then Up returns to 0 before the first Ok, and Right moves to 1 before the second.
    const Case cases[] = {
        {"first by default", "No", {K::InputKeyOk}, {0}},
        {"down picks the second", "No", {K::InputKeyDown, K::InputKeyOk}, {1}},
        {"right picks the second", "No", {K::InputKeyRight, K::InputKeyOk}, {1}},
        {"no wrap", "No", {K::InputKeyUp, K::InputKeyLeft, K::InputKeyOk}, {0}},
        {"back and forth", "No", {K::InputKeyDown, K::InputKeyUp, K::InputKeyOk, K::InputKeyRight, K::InputKeyOk},
         {0, 1}},
        {"hidden second option", nullptr, {K::InputKeyDown, K::InputKeyOk}, {0}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_panel(true);
        g_answers.clear();
        Dialog* dialog = dialog_alloc(root());
        dialog_set_text(dialog, "Restart now?");
        dialog_set_options(dialog, "Yes", c.text_1);
        dialog_set_calback(dialog, record_answer, nullptr);
        for(InputKey k : c.keys) {
            InputEvent e = key(k);
            // Every key is consumed, even when the focus is already at an edge.
            EXPECT_TRUE(widget_input(dialog_get_base(dialog), &e));
        }
        EXPECT_EQ(g_answers, c.answers);
        dialog_free(dialog);
    }
}

TEST_F(GuiLists, DialogOptionsSpanTheBackDisplay) {
    make_panel(true);
    Dialog* back = dialog_alloc(root());
    EXPECT_EQ(lv_obj_get_style_width(back->options_cont, LV_PART_MAIN), LV_PCT(100));
    // Child 1 of the options container is the second option, carrying index 1.
    DialogOption* option = (DialogOption*)lv_obj_get_child(back->options_cont, 1);
    EXPECT_EQ(option->index, 1);
    EXPECT_STREQ(lv_label_get_text(option->arrow), "\xE2\x96\xB6");
    EXPECT_EQ(lv_label_get_long_mode(back->text), LV_LABEL_LONG_SCROLL);
    // The unfocused second option takes the alpha byte 0x80 of the second colour as its text
    // opacity.
    dialog_set_option_colors(back, Color{.value = 0xFF00FF00}, Color{.value = 0x80FF0000});
    EXPECT_EQ(lv_obj_get_style_text_opa(option->label, LV_PART_MAIN), 0x80);
}

TEST_F(GuiLists, DialogOptionsSitBesideTheTextOnTheFront) {
    make_panel(false);
    Dialog* front = dialog_alloc(root());
    EXPECT_EQ(lv_obj_get_style_width(front->options_cont, LV_PART_MAIN), LV_SIZE_CONTENT);
    EXPECT_EQ(lv_label_get_long_mode(front->text), LV_LABEL_LONG_WRAP);
}

TEST_F(GuiLists, StatusViewAndQrCardKeepTheirParts) {
    make_panel(true);
    StatusView* view = status_view_alloc(root());
    status_view_set_header(view, "Charging");
    status_view_set_additional_text(view, "80 %");
    EXPECT_STREQ(lv_label_get_text(view->header), "Charging");
    // The additional text is the view's third child.
    EXPECT_EQ(lv_obj_get_child(&view->base.base, 2), view->additional_text);
    EXPECT_EQ(lv_obj_get_style_align(view->header, LV_PART_MAIN), LV_ALIGN_CENTER) << "placed by the theme";
    QRCode* qr = qr_code_alloc(root());
    qr_code_set_size(qr, 40);
    qr_code_set_data(qr, "https://example.com");
    lv_obj_update_layout(lv_screen_active());
    EXPECT_EQ(lv_obj_get_width(qr->qr_code), 40);
    // 40 for the code plus 4 of padding on each side gives 48.
    EXPECT_EQ(lv_obj_get_width(&qr->base.base), 48) << "the card's padding of 4 around the code";
}

TEST_F(GuiLists, QrCardShowsACodeThatZbarReads) {
    make_panel(true);
    QRCode* qr = qr_code_alloc(root());
    const std::string url = "https://velmora.example/u?id=42";
    qr_code_set_data(qr, url.c_str()); // before the size: drawn once the size is known
    qr_code_set_size(qr, 64);
    lv_obj_center(&qr->base.base);
    render();
    // The frame is enlarged four times before zbar reads it.
    EXPECT_EQ(zbar_decode(png_scale(frame(), 4), "gui_qr_card"), url);

    // 2400 bytes are over the QR capacity: a log line instead of a code, and the previous code is
    // cleared.
    qr_code_set_data(qr, std::string(2400, 'x').c_str());
    EXPECT_TRUE(logged("QR code of 2400 bytes not drawn"));
    render();
    lv_area_t card;
    lv_obj_get_coords(&qr->base.base, &card);
    PngImage shown = frame();
    size_t white = 0;
    // Scans the card inside its 4-pixel padding; all 64 x 64 pixels must be white (0xFF).
    for(int32_t y = card.y1 + 4; y <= card.y2 - 4; y++) {
        for(int32_t x = card.x1 + 4; x <= card.x2 - 4; x++) white += shown.pixels[(size_t)y * shown.width + x] == 0xFF;
    }
    EXPECT_EQ(white, 64u * 64u) << "nothing drawn, the old code gone";
}

TEST_F(GuiLists, FreeingEveryKindReleasesItsGroupAndTexts) {
    make_panel(true);
    Widget* top = widget_alloc(root());
    Menu* menu = menu_alloc(top);
    menu_add_item(menu, "a", "b", nullptr, 0, nullptr, nullptr);
    submenu_add_item(submenu_alloc(top), "a", 0, nullptr, nullptr);
    VarItemList* list = var_item_list_alloc(top);
    add_sel(list);
    add_kv(list);
    add_spin(list);
    dialog_alloc(top);
    status_view_alloc(top);
    qr_code_alloc(top);
    // Freeing the parent frees every child widget with it, leaving the screen with no children.
    widget_free(top);
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
}

} // namespace

namespace {

TEST_F(GuiLists, MenuAndValueListOnTheBackDisplay) {
    make_panel(true);
    // A plain object used as the host; non-scrollable and 148 wide so the 56-wide menu and 92-wide
    // list fit side by side.
    Widget* main_root = reinterpret_cast<Widget*>(lv_obj_create(lv_screen_active()));
    lv_obj_set_size(&main_root->base, 148, 80);
    lv_obj_remove_flag(&main_root->base, LV_OBJ_FLAG_SCROLLABLE);
    Menu* menu = menu_alloc(main_root);
    widget_set_size(menu_get_base(menu), 56, 80);
    menu_add_item(menu, "Wi-Fi", "On", nullptr, 0, nullptr, nullptr);
    menu_add_item(menu, "Display", nullptr, nullptr, 1, nullptr, nullptr);
    menu_add_item(menu, "About", nullptr, nullptr, 2, nullptr, nullptr);
    VarItemList* list = var_item_list_alloc(main_root);
    widget_set_size(var_item_list_get_base(list), 92, 80);
    widget_set_align(var_item_list_get_base(list), AlignTopRight);
    var_item_set_value(add_spin(list), 40);
    add_switch(list);
    InputEvent ok = key(InputKeyOk);
    // Ok puts the spinbox set to 40 into editing before the frame is captured.
    widget_input(var_item_list_get_base(list), &ok);
    // Compared against the stored reference frame named "lists_back".
    expect_frame("lists_back");
}

} // namespace
