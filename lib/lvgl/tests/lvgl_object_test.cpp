// Object model, events, styles, themes, groups and scrolling.
#include <string>
#include <vector>

#include "render_fixture.h"

namespace {

// The log that the constructor, destructor and event callbacks append to. SetUp clears it.
std::vector<std::string> g_log;

// Instance layout for derived_class. The lv_obj_t comes first so the object pointer can be cast to
// it.
struct Derived {
    lv_obj_t base;
    int* counter;
};

void base_ctor(const lv_obj_class_t*, lv_obj_t*) { g_log.push_back("ctor base"); }
void base_dtor(const lv_obj_class_t*, lv_obj_t*) { g_log.push_back("dtor base"); }
void derived_ctor(const lv_obj_class_t*, lv_obj_t*) { g_log.push_back("ctor derived"); }
void derived_dtor(const lv_obj_class_t*, lv_obj_t* obj) {
    // The parent link is still set while the destructor runs, and the log records whether the
    // object had one.
    g_log.push_back(std::string("dtor derived ") + (lv_obj_get_parent(obj) ? "with parent" : "screen"));
}

// Sets the defaults 100% wide and 50% high. It has no event callback.
const lv_obj_class_t base_class = {
    .base_class = &lv_obj_class, .constructor_cb = base_ctor, .destructor_cb = base_dtor, .event_cb = nullptr,
    .user_data = nullptr, .name = "test-base", .width_def = LV_PCT(100), .height_def = LV_PCT(50),
    .editable = 0, .group_def = 0, .instance_size = sizeof(lv_obj_t), .theme_inheritable = 0,
};

void derived_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    // The base class handles the event first. Only child creation and size changes are logged.
    if(lv_event_get_code(e) == LV_EVENT_CHILD_CREATED) g_log.push_back("child created");
    if(lv_event_get_code(e) == LV_EVENT_SIZE_CHANGED) g_log.push_back("size changed");
}

const lv_obj_class_t derived_class = {
    .base_class = &base_class, .constructor_cb = derived_ctor, .destructor_cb = derived_dtor, .event_cb = derived_event,
    .user_data = nullptr, .name = "test-derived", .width_def = 0, .height_def = 0,
    .editable = 0, .group_def = 0, .instance_size = sizeof(Derived), .theme_inheritable = 1,
};

lv_obj_t* create(const lv_obj_class_t* c, lv_obj_t* parent) {
    lv_obj_t* o = lv_obj_class_create_obj(c, parent);
    lv_obj_class_init_obj(o);
    return o;
}

class ObjectTest : public RenderTest {
  protected:
    // A 160 x 80 L8 display for every test in this file.
    void SetUp() override {
        RenderTest::SetUp();
        g_log.clear();
        make_display(160, 80, LV_COLOR_FORMAT_L8);
    }
};

TEST_F(ObjectTest, ConstructorsRunBaseFirstAndDestructorsDerivedFirstChildrenBeforeParents) {
    lv_obj_t* parent = create(&derived_class, lv_screen_active());
    lv_obj_t* child = create(&derived_class, parent);
    // For each object the base constructor runs before the derived one. The parent hears of its
    // child only after both constructors of the child have run.
    EXPECT_EQ(g_log, (std::vector<std::string>{"ctor base", "ctor derived", "ctor base", "ctor derived", "child created"}));
    EXPECT_EQ(lv_obj_get_child(parent, 0), child);
    g_log.clear();
    lv_obj_delete(parent);
    // For each object the derived destructor runs before the base one, and both objects still have
    // a parent while theirs run.
    EXPECT_EQ(g_log, (std::vector<std::string>{"dtor derived with parent", "dtor base", "dtor derived with parent", "dtor base"}));
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
}

TEST_F(ObjectTest, DefaultSizesComeFromTheNearestClassThatSetsThem) {
    lv_obj_t* o = create(&derived_class, lv_screen_active());
    lv_obj_update_layout(o);
    // The defaults come from base_class: 100% of 160 and 50% of 80.
    EXPECT_EQ(lv_obj_get_width(o), 160);
    EXPECT_EQ(lv_obj_get_height(o), 40);
    g_log.clear();
    lv_obj_set_height(o, LV_PCT(25));
    lv_obj_update_layout(o);
    // 25% of 80 is 20. The change sends exactly one size-changed event.
    EXPECT_EQ(lv_obj_get_height(o), 20);
    EXPECT_EQ(g_log, std::vector<std::string>{"size changed"});
}

TEST_F(ObjectTest, ContentSizeFollowsChildrenAndPadding) {
    lv_obj_t* box = lv_obj_create(lv_screen_active());
    lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(box, 3, 0);
    lv_obj_t* label = lv_label_create(box);
    lv_label_set_text(label, "abc");
    lv_obj_update_layout(box);
    // Three advances of 6 make 18, and the font height is 8. The box adds padding 3 on each side:
    // 24 x 14. "abcdef" makes 36 + 6 = 42.
    EXPECT_EQ(lv_obj_get_width(label), 18); // three advances of 6
    EXPECT_EQ(lv_obj_get_height(label), 8);
    EXPECT_EQ(lv_obj_get_width(box), 24);
    EXPECT_EQ(lv_obj_get_height(box), 14);
    lv_label_set_text(label, "abcdef");
    lv_obj_update_layout(box);
    EXPECT_EQ(lv_obj_get_width(box), 42);
}

// A content-height box measures a percentage-wide wrapping label at its own width: one line when
// the text fits, word-wrapped lines when it does not, never one glyph per line.
TEST_F(ObjectTest, ContentHeightMeasuresPercentWideChildrenAtTheParentsWidth) {
    struct Case {
        int32_t box_w;
        int32_t label_pct;
        int32_t lines;
    };
    // The label width is (box - 4) x pct / 100. Against "abc def" at 42 px: 56 and 48 fit on one
    // line, while 26 and 28 wrap into "abc" and "def".
    for(Case c : {Case{60, 100, 1}, Case{30, 100, 2}, Case{100, 50, 1}, Case{60, 50, 2}}) {
        lv_obj_t* box = lv_obj_create(lv_screen_active());
        lv_obj_set_size(box, c.box_w, LV_SIZE_CONTENT);
        lv_obj_set_style_pad_all(box, 2, 0);
        lv_obj_t* label = lv_label_create(box);
        lv_obj_set_width(label, LV_PCT(c.label_pct));
        lv_label_set_text(label, "abc def");
        lv_obj_update_layout(box);
        int32_t label_w = (c.box_w - 4) * c.label_pct / 100;
        EXPECT_EQ(lv_obj_get_width(label), label_w) << c.box_w << " " << c.label_pct;
        EXPECT_EQ(lv_obj_get_height(label), 8 * c.lines) << c.box_w << " " << c.label_pct;
        EXPECT_EQ(lv_obj_get_height(box), 8 * c.lines + 4) << c.box_w << " " << c.label_pct;
        lv_obj_delete(box);
    }
}

// A content-height flex row measures a growing wrapping label at the width the grow gives it, so the
// row is as tall as the wrapped lines (or its tallest other item).
TEST_F(ObjectTest, ContentHeightRowMeasuresAGrowingWrappedLabelAtItsGrownWidth) {
    struct Case {
        int32_t row_w;
        int32_t box_h;
        int32_t lines;
        int32_t row_h;
    };
    // "abc def ghi": 66 px on one line, "abc def" 42, "abc" 18; the box takes 10 px and a 4 px gap.
    for(Case c : {Case{100, 4, 1, 8}, Case{60, 4, 2, 16}, Case{32, 4, 3, 24}, Case{60, 20, 2, 20}}) {
        lv_obj_t* row = lv_obj_create(lv_screen_active());
        // The extra 4 px is the padding of 2 on each side.
        lv_obj_set_size(row, c.row_w + 4, LV_SIZE_CONTENT);
        lv_obj_set_style_pad_all(row, 2, 0);
        lv_obj_set_style_pad_column(row, 4, 0);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_t* box = lv_obj_create(row);
        lv_obj_set_size(box, 10, c.box_h);
        lv_obj_t* label = lv_label_create(row);
        lv_label_set_long_mode(label, LV_LABEL_LONG_WRAP);
        lv_label_set_text(label, "abc def ghi");
        lv_obj_set_flex_grow(label, 1);
        lv_obj_update_layout(row);
        EXPECT_EQ(lv_obj_get_width(label), c.row_w - 14) << c.row_w;
        EXPECT_EQ(lv_obj_get_height(label), 8 * c.lines) << c.row_w;
        EXPECT_EQ(lv_obj_get_height(row), c.row_h + 4) << c.row_w;
        lv_obj_delete(row);
    }
}

TEST_F(ObjectTest, AlignmentAndTranslation) {
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_obj_set_size(o, 20, 10);
    lv_obj_align(o, LV_ALIGN_BOTTOM_RIGHT, -1, -2);
    lv_obj_set_style_translate_y(o, 3, 0);
    lv_obj_update_layout(o);
    // Bottom-right with offsets: 160 - 20 - 1 = 139, and 80 - 10 - 2 + 3 from translate_y = 71.
    EXPECT_EQ(o->coords.x1, 139);
    EXPECT_EQ(o->coords.y1, 71);
    lv_obj_center(o);
    lv_obj_update_layout(o);
    EXPECT_EQ(o->coords.x1, 70);
    // Centred: (160 - 20) / 2 = 70, and (80 - 10) / 2 + 3 = 38. The translation still applies.
    EXPECT_EQ(o->coords.y1, 38);
}

TEST_F(ObjectTest, StateStylesWinOverDefaultAndLocalOverAdded) {
    static lv_style_t normal, focused;
    lv_style_init(&normal);
    lv_style_set_text_color(&normal, lv_color_hex(0xAAAAAA));
    lv_style_init(&focused);
    lv_style_set_text_color(&focused, lv_color_white());
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_obj_t* inner = lv_label_create(o);
    // The focused style is added before the default one, yet it wins while the state is set, so
    // order does not decide between states.
    lv_obj_add_style(o, &focused, LV_STATE_FOCUSED);
    lv_obj_add_style(o, &normal, 0);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(inner, 0)), 0xFFAAAAAAu);
    lv_obj_add_state(o, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(inner, 0)), 0xFFFFFFFFu) << "inherited from the focused parent";
    lv_obj_set_style_text_color(o, lv_color_hex(0x123456), LV_STATE_FOCUSED);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(o, 0)), 0xFF123456u);
    lv_obj_remove_state(o, LV_STATE_FOCUSED);
    // Once focus is removed, neither the focused added style nor the focused local colour applies,
    // and the default style shows again.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(o, 0)), 0xFFAAAAAAu);
    EXPECT_EQ(lv_obj_get_style_bg_opa(inner, 0), LV_OPA_TRANSP) << "background is not inherited";
    lv_style_reset(&normal);
    lv_style_reset(&focused);
}

// The theme gives "test-base" a text colour and "test-derived" a padding; the derived class is
// theme-inheritable, so it gets both.
lv_style_t theme_base_style, theme_derived_style;
// Matches the object's exact class only. The test below checks that derived objects still get the
// base style.
void theme_apply(lv_theme_t*, lv_obj_t* obj) {
    if(lv_obj_get_class(obj) == &base_class) lv_obj_add_style(obj, &theme_base_style, 0);
    if(lv_obj_get_class(obj) == &derived_class) lv_obj_add_style(obj, &theme_derived_style, 0);
}

TEST_F(ObjectTest, ThemeAppliesByExactClassAndThroughInheritableClasses) {
    lv_style_init(&theme_base_style);
    lv_style_set_text_color(&theme_base_style, lv_color_white());
    lv_style_init(&theme_derived_style);
    lv_style_set_pad_left(&theme_derived_style, 7);
    lv_theme_t theme{};
    theme.apply_cb = theme_apply;
    theme.font_large = &lv_font_default_5x7;
    lv_display_set_theme(disp, &theme);
    lv_obj_t* base = create(&base_class, lv_screen_active());
    lv_obj_t* derived = create(&derived_class, lv_screen_active());
    lv_obj_t* plain = lv_label_create(derived);
    EXPECT_EQ(lv_obj_get_style_pad_left(base, 0), 0);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(base, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(lv_obj_get_style_pad_left(derived, 0), 7);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(derived, 0)), 0xFFFFFFFFu);
    // A label inside the derived object gets no theme styles of its own. It inherits the text
    // colour from its parent and reads font_large from the display theme.
    EXPECT_EQ(plain->style_cnt, 0u);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(plain, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(lv_theme_get_font_large(plain), &lv_font_default_5x7);
    lv_obj_delete(derived);
    lv_obj_delete(base);
    lv_style_reset(&theme_base_style);
    lv_style_reset(&theme_derived_style);
}

void log_event(lv_event_t* e) {
    lv_obj_t* o = lv_event_get_current_target_obj(e);
    std::string name = (const char*)lv_event_get_user_data(e);
    switch(lv_event_get_code(e)) {
        // The name comes from the callback user data. Focusing with the group in edit mode adds
        // "edited".
        case LV_EVENT_FOCUSED: g_log.push_back(name + " focused" + (lv_obj_has_state(o, LV_STATE_EDITED) ? " edited" : "")); break;
        case LV_EVENT_DEFOCUSED: g_log.push_back(name + " defocused"); break;
        case LV_EVENT_DELETE: g_log.push_back(name + " delete"); break;
        default: break;
    }
}

TEST_F(ObjectTest, GroupFocusMovesStateAndEventsAndStopsAtTheEndWithoutWrap) {
    lv_group_t* g = lv_group_create();
    lv_group_set_wrap(g, false);
    const char* names[] = {"a", "b", "c"};
    lv_obj_t* objs[3];
    for(int i = 0; i < 3; i++) {
        objs[i] = lv_obj_create(lv_screen_active());
        lv_obj_add_event_cb(objs[i], log_event, LV_EVENT_ALL, (void*)names[i]);
        lv_group_add_obj(g, objs[i]);
    }
    EXPECT_TRUE(lv_obj_has_state(objs[0], LV_STATE_FOCUSED));
    lv_obj_add_state(objs[1], LV_STATE_DISABLED);
    // b is disabled, so the first step goes from a to c. Without wrap, the second step stays on c
    // and sends no events.
    lv_group_focus_next(g);
    lv_group_focus_next(g);
    EXPECT_EQ(lv_group_get_focused(g), objs[2]);
    // Entering edit mode sends a focused event again, this time with the edited state set.
    lv_group_set_editing(g, true);
    EXPECT_TRUE(lv_obj_has_state(objs[2], LV_STATE_EDITED));
    EXPECT_EQ(g_log, (std::vector<std::string>{"a focused", "a defocused", "c focused", "c focused edited"}));
    g_log.clear();
    // Deleting an object removes it from its group, and its delete event is the first one logged.
    lv_obj_delete(objs[2]);
    EXPECT_EQ(lv_group_get_obj_count(g), 2u);
    EXPECT_EQ(g_log.front(), "c delete");
    lv_group_delete(g);
    // Deleting the group clears group_p on the objects left in it.
    EXPECT_EQ(objs[0]->group_p, nullptr);
}

void instant_scroll(lv_event_t* e) {
    lv_anim_t* a = lv_event_get_scroll_anim(e);
    // A zero duration makes any scroll animation finish immediately.
    if(a) a->duration = 0;
}

TEST_F(ObjectTest, ScrollByBoundedStopsAtTheContentEdgesAndFocusScrollsIntoView) {
    lv_obj_t* list = lv_obj_create(lv_screen_active());
    lv_obj_set_size(list, 50, 30);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_add_event_cb(list, instant_scroll, LV_EVENT_SCROLL_BEGIN, nullptr);
    lv_obj_t* items[5];
    for(auto& item : items) {
        item = lv_obj_create(list);
        lv_obj_set_size(item, 40, 10);
    }
    lv_obj_update_layout(list);
    // Five 10 px items make 50 px of content in a 30 px list, so 20 px scroll past the bottom.
    EXPECT_EQ(lv_obj_get_scroll_bottom(list), 20);
    lv_obj_scroll_by_bounded(list, 0, -15, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 15);
    // Bounded scrolling stops at the content edges: 15 plus another 15 is clamped to 20, and
    // scrolling back by 50 is clamped to 0.
    lv_obj_scroll_by_bounded(list, 0, -15, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 20);
    lv_obj_scroll_by_bounded(list, 0, 50, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    lv_obj_update_layout(list);
    EXPECT_EQ(items[0]->coords.y1, list->coords.y1);

    lv_group_t* g = lv_group_create();
    for(auto* item : items) lv_group_add_obj(g, item);
    // Focusing the last item scrolls the list to the bottom so the item is in view.
    lv_group_focus_obj(items[4]);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 20) << "scroll-on-focus, made instant by the scroll-begin handler";
    lv_group_delete(g);
}

TEST_F(ObjectTest, HiddenChildrenLeaveTheFlexLayoutAndDeletingTheWholeScreenFreesEverything) {
    lv_obj_t* row = lv_obj_create(lv_screen_active());
    lv_obj_set_size(row, 100, 20);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_t* a = lv_obj_create(row);
    lv_obj_t* b = lv_obj_create(row);
    lv_obj_set_size(a, 30, 10);
    lv_obj_set_size(b, 30, 10);
    lv_obj_update_layout(row);
    EXPECT_EQ(b->coords.x1 - row->coords.x1, 30);
    lv_obj_add_flag(a, LV_OBJ_FLAG_HIDDEN);
    lv_obj_update_layout(row);
    // A hidden item takes no place in the row, so b moves to the start.
    EXPECT_EQ(b->coords.x1 - row->coords.x1, 0);
    // Deletes every child of the screen.
    lv_obj_clean(lv_screen_active());
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
}

struct RemovingStep {
    const char* name;
    RemovingStep* removes; // the step whose callback this one removes when it runs, if any
};

void removing_step(lv_event_t* e) {
    RemovingStep* step = static_cast<RemovingStep*>(lv_event_get_user_data(e));
    g_log.push_back(step->name);
    if(step->removes) {
        // Removes the removing_step registration whose user data is the target step.
        lv_obj_remove_event_cb_with_user_data(lv_event_get_current_target_obj(e), removing_step, step->removes);
    }
}

// A callback that removes itself or another during the walk: every callback still registered runs
// once, a removed one that has not run yet does not run, and the next walk sees only what is left.
TEST_F(ObjectTest, CallbacksRemovedDuringAnEventLeaveTheOthersRunning) {
    struct Case {
        int remover;
        int removed;
        std::vector<std::string> first, second;
    };
    // Each case is (remover, removed, first walk, second walk). A self-removal still runs that
    // walk. Step 1 removing step 2 keeps c from running. Removing an entry that has already run
    // changes only the second walk.
    const Case cases[] = {
        {0, 0, {"a", "b", "c", "d"}, {"b", "c", "d"}},
        {1, 2, {"a", "b", "d"}, {"a", "b", "d"}},
        {2, 0, {"a", "b", "c", "d"}, {"b", "c", "d"}},
        {3, 3, {"a", "b", "c", "d"}, {"a", "b", "c"}},
    };
    for(const Case& c : cases) {
        RemovingStep steps[4] = {{"a", nullptr}, {"b", nullptr}, {"c", nullptr}, {"d", nullptr}};
        steps[c.remover].removes = &steps[c.removed];
        lv_obj_t* obj = lv_obj_create(lv_screen_active());
        for(RemovingStep& step : steps) lv_obj_add_event_cb(obj, removing_step, LV_EVENT_VALUE_CHANGED, &step);
        g_log.clear();
        lv_obj_send_event(obj, LV_EVENT_VALUE_CHANGED, nullptr);
        EXPECT_EQ(g_log, c.first) << c.remover << " removes " << c.removed;
        // One registration is gone in every case, so 3 remain.
        EXPECT_EQ(lv_obj_get_event_count(obj), 3u);
        // The second walk removes nothing, so it shows only what the first left.
        steps[c.remover].removes = nullptr;
        g_log.clear();
        lv_obj_send_event(obj, LV_EVENT_VALUE_CHANGED, nullptr);
        EXPECT_EQ(g_log, c.second) << c.remover << " removes " << c.removed;
        lv_obj_delete(obj);
    }
}

void delete_original_target(lv_event_t* e) {
    g_log.push_back("delete child");
    // Deletes the child that the bubbled event was sent to, from inside the parent's walk.
    lv_obj_delete(lv_event_get_target_obj(e));
}

// A parent's callback that deletes the child whose event bubbled up, after another removed itself: the
// parent's walk still ends, so its list is compacted and holds only what is left.
TEST_F(ObjectTest, ParentListIsCompactedWhenTheBubblingChildIsDeleted) {
    lv_obj_t* parent = lv_obj_create(lv_screen_active());
    lv_obj_t* child = lv_obj_create(parent);
    lv_obj_add_flag(child, LV_OBJ_FLAG_EVENT_BUBBLE);
    RemovingStep once = {"once", nullptr};
    once.removes = &once;
    lv_obj_add_event_cb(parent, removing_step, LV_EVENT_VALUE_CHANGED, &once);
    lv_obj_add_event_cb(parent, delete_original_target, LV_EVENT_VALUE_CHANGED, nullptr);
    g_log.clear();
    // The send reports INVALID because its target was deleted during the event.
    EXPECT_EQ(lv_obj_send_event(child, LV_EVENT_VALUE_CHANGED, nullptr), LV_RESULT_INVALID);
    EXPECT_EQ(g_log, (std::vector<std::string>{"once", "delete child"}));
    EXPECT_EQ(lv_obj_get_child_count(parent), 0u);
    EXPECT_EQ(lv_obj_get_event_count(parent), 1u);
    // The self-removed entry of "once" no longer occupies a slot once the parent's walk is over.
    EXPECT_EQ(parent->event_cnt, 1u) << "the removed descriptor is dropped once the walk is over";
    lv_obj_delete(parent);
}

TEST_F(ObjectTest, TimersRunAtTheirPeriodAndRepeatCountDeletesThem) {
    static int runs;
    runs = 0;
    lv_timer_t* t = lv_timer_create([](lv_timer_t*) { runs++; }, 10, nullptr);
    lv_timer_set_repeat_count(t, 3);
    advance(25);
    // With a 10 ms period, 25 ms gives runs at 10 and 20.
    EXPECT_EQ(runs, 2);
    advance(100);
    // The repeat count of 3 ends the runs, and the timer is deleted after the third.
    EXPECT_EQ(runs, 3);
}

TEST_F(ObjectTest, PeriodicHandlerWaitsForTheTimeTheHandlerAskedFor) {
    static int runs;
    runs = 0;
    lv_timer_create([](lv_timer_t*) { runs++; }, 50, nullptr);
    // Time advances 1 ms per call for 120 ms. A 50 ms timer runs at 50 and at 100.
    for(int i = 0; i < 120; i++) {
        now++;
        lv_timer_periodic_handler();
    }
    EXPECT_EQ(runs, 2);
}

TEST_F(ObjectTest, OnlyTheChangedAreaIsRedrawnAndEachRenderFlushesOnce) {
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_obj_set_size(o, 10, 10);
    render();
    int before = flushes;
    render();
    EXPECT_EQ(flushes, before) << "nothing changed, nothing flushed";
    // Paint a marker outside the object straight into the frame: a partial redraw keeps it.
    buffer[159] = 77;
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    render();
    EXPECT_EQ(flushes, before + 1);
    EXPECT_EQ(buffer[159], 77);
    // Only the object's area is redrawn and flushed once: the marker survives, and the first pixel
    // shows the now-opaque background at 255.
    EXPECT_EQ(buffer[0], 255);
}

} // namespace
