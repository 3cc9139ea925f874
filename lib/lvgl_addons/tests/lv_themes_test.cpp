// The back and front themes: the exact styles each class gets on each display, inheritance of text
// properties into plain labels, fonts, and the rules that are not styles.
#include "lv_addons_fonts.h"
#include "lv_themes.h"
#include "render_fixture.h"
#include "themes/my_theme.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The class table: back rules, front rules ("-": none). "(part or state)" after a style names its
// selector; the scroll-snap and long-mode rules are checked on their own.
struct ClassRules {
    // Class name used when creating objects and in failure messages.
    const char* name;
    // Rules the back theme must apply, as parsed by expected_styles.
    const char* back;
    // Rules the front theme must apply, in the same format.
    const char* front;
};
// The row order sets the order of the checks, and the first row ("widget") is also the base
// prepended for widget-label.
const ClassRules kTable[] = {
    {"widget", "normal; scrollbar (scrollbar)", "normal"},
    {"widget-label", "focused; scrollbar (scrollbar)", "focused"},
    {"widget-menu", "menu; scrollbar (scrollbar)", "vertical scroll snap centre"},
    {"menu-item", "normal; inverted (focused); menu_item", "normal; menu_item; focused (focused)"},
    {"menu-icon", "menu_icon; inverted (focused)", "menu_icon (focused); transparent; margin_right; margin_right (focused)"},
    {"menu-sublabel", "transparent; inverted (focused)", "menu_sublabel; transparent; focused (focused)"},
    {"menu-arrow", "menu_arrow; transparent; inverted (focused)", "menu_arrow; transparent; focused (focused)"},
    {"widget-submenu", "menu; scrollbar (scrollbar)", "vertical scroll snap centre; normal; submenu; scrollbar (scrollbar)"},
    {"submenu-item", "normal; inverted (focused); submenu_item", "focused (focused)"},
    {"submenu-cursor", "submenu_cursor", "transparent; focused (focused); submenu_cursor"},
    {"widget-var-item-list", "menu; scrollbar (scrollbar)", "vertical scroll snap centre; normal; scrollbar (scrollbar)"},
    {"var-item", "normal; inverted (focused); var_item", "normal; focused (focused)"},
    {"var-item-editor", "var_item; var_item_editor; inverted (edited)", "normal; focused (edited); var_item_editor"},
    {"var-item-cursor", "submenu_cursor", "transparent; normal (edited); focused (focused); submenu_cursor"},
    {"var-item-arrow", "normal (disabled); menu_arrow; menu_arrow (disabled)", "normal (disabled)"},
    {"widget-dialog", "dialog", "normal; dialog"},
    {"dialog-text", "label long mode scroll; normal; dialog_text", "label long mode wrap; focused; dialog_text"},
    {"dialog-option", "normal; inverted (focused); submenu_item; dialog_option", "normal; focused (focused)"},
    {"dialog-cursor", "submenu_cursor; inverted (focused); dialog_cursor (focused)",
     "transparent; focused (focused); submenu_cursor"},
    {"widget-progress-bar", "progress_bar", "progress_bar"},
    {"widget-progress-bar-fill", "progress_bar_fill", "progress_bar_fill"},
    {"widget-title-card", "title_card", "title_card"},
    {"widget-anim-title-card", "-", "title_card"},
    {"title-card-label", "title_card_label", "-"},
    {"widget-qr_code", "qr_code_card", "-"},
    {"widget-status-view", "normal", "normal"},
    {"status-view-icon", "status_view_icon", "status_view_icon"},
    {"status-view-header", "status_view_header", "status_view_header"},
    {"status-view-additional-text", "status_view_additional_text", "status_view_additional_text"},
    {"widget-flex-layout", "-", "-"},
    {"widget-image", "-", "-"},
    {"widget-anim-image", "-", "-"},
};

// Classes of the widget kinds, known to the themes by name only. Those whose names say label are
// labels, as the widgets build them.
bool is_label_class(const std::string& name) {
    // Label classes are built on lv_label_class, so the themes' long-mode rules and label
    // properties have a label to act on.
    return name == "dialog-text" || name == "dialog-cursor" || name == "submenu-cursor" || name == "var-item-cursor" ||
           name == "var-item-arrow" || name == "menu-sublabel" || name == "menu-arrow" || name == "title-card-label" ||
           name == "status-view-header" || name == "status-view-additional-text";
}

// Builds one class per table row, keyed by name. std::map never moves its nodes, so base_class
// pointers into the map stay valid.
struct TestClasses {
    std::map<std::string, lv_obj_class_t> by_name;
    TestClasses() {
        for(const ClassRules& r : kTable) {
            lv_obj_class_t c{};
            bool label = is_label_class(r.name);
            // Label classes also get the size of lv_label_t, so the label constructor has room for
            // its own fields.
            c.base_class = label ? &lv_label_class : &lv_obj_class;
            c.name = r.name;
            c.instance_size = label ? sizeof(lv_label_t) : sizeof(lv_obj_t);
            by_name[r.name] = c;
        }
        // This second pass is needed because "widget" must exist first. Each other "widget-" class
        // then takes it as its base, and the look-up of "widget" never inserts a new entry.
        for(auto& [name, c] : by_name) {
            if(name == "widget") continue;
            if(name.rfind("widget-", 0) == 0) c.base_class = &by_name["widget"];
        }
        // Because widget-label is theme-inheritable, it gets the "widget" styles before its own;
        // the style test expects exactly that.
        by_name["widget-label"].theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE;
    }
    // Allocates the object and then runs the constructors, which is where the display's theme
    // applies its styles. at() throws for a name not in the table.
    lv_obj_t* create(const std::string& name, lv_obj_t* parent) {
        lv_obj_t* obj = lv_obj_class_create_obj(&by_name.at(name), parent);
        lv_obj_class_init_obj(obj);
        return obj;
    }
};

using StyleList = std::vector<std::pair<const lv_style_t*, lv_style_selector_t>>;

// Turns a rule word into the theme's matching style. An unknown word fails the test and returns
// nullptr, so the later comparison fails instead of crashing.
lv_style_t* style_named(my_theme_styles_t* s, const std::string& name) {
    const std::map<std::string, lv_style_t*> names = {
        {"screen", &s->screen}, {"normal", &s->normal}, {"focused", &s->focused}, {"disabled", &s->disabled},
        {"inverted", &s->inverted}, {"transparent", &s->transparent}, {"scrollbar", &s->scrollbar},
        {"menu", &s->menu}, {"menu_item", &s->menu_item}, {"menu_icon", &s->menu_icon},
        {"menu_sublabel", &s->menu_sublabel}, {"menu_arrow", &s->menu_arrow}, {"submenu", &s->submenu},
        {"submenu_item", &s->submenu_item}, {"submenu_cursor", &s->submenu_cursor}, {"var_item", &s->var_item},
        {"var_item_editor", &s->var_item_editor}, {"dialog", &s->dialog}, {"dialog_text", &s->dialog_text},
        {"dialog_option", &s->dialog_option}, {"dialog_cursor", &s->dialog_cursor}, {"margin_right", &s->margin_right},
        {"title_card", &s->title_card}, {"title_card_label", &s->title_card_label},
        {"progress_bar", &s->progress_bar}, {"progress_bar_fill", &s->progress_bar_fill},
        {"qr_code_card", &s->qr_code_card}, {"status_view_icon", &s->status_view_icon},
        {"status_view_header", &s->status_view_header},
        {"status_view_additional_text", &s->status_view_additional_text},
    };
    auto it = names.find(name);
    EXPECT_NE(it, names.end()) << "no style " << name;
    return it == names.end() ? nullptr : it->second;
}

// Splits the rules on ';' and drops the leading spaces of each item. The snap and long-mode words
// are skipped because other checks cover them; every other word becomes one style and selector.
StyleList expected_styles(my_theme_styles_t* s, const std::string& rules) {
    StyleList out;
    if(rules == "-") return out;
    std::stringstream ss(rules);
    std::string item;
    // Example: "inverted (focused)" has its paren at 8, so what = substr(10, 18-8-3) = "focused",
    // and item becomes "inverted".
    while(std::getline(ss, item, ';')) {
        item.erase(0, item.find_first_not_of(' '));
        if(item.rfind("vertical scroll snap", 0) == 0 || item.rfind("label long mode", 0) == 0) continue;
        lv_style_selector_t sel = LV_PART_MAIN;
        size_t paren = item.find(" (");
        if(paren != std::string::npos) {
            std::string what = item.substr(paren + 2, item.size() - paren - 3);
            // Any word other than the first four, "disabled" included, maps to LV_STATE_DISABLED.
            sel = what == "scrollbar"   ? (lv_style_selector_t)LV_PART_SCROLLBAR
                  : what == "indicator" ? (lv_style_selector_t)LV_PART_INDICATOR
                  : what == "focused"   ? (lv_style_selector_t)LV_STATE_FOCUSED
                  : what == "edited"    ? (lv_style_selector_t)LV_STATE_EDITED
                                        : (lv_style_selector_t)LV_STATE_DISABLED;
            item = item.substr(0, paren);
        }
        out.push_back({style_named(s, item), sel});
    }
    return out;
}

// The object's shared styles in the order they were added.
StyleList actual_styles(const lv_obj_t* obj) {
    StyleList out;
    // Counts i from style_cnt-1 down to 0. Testing i-- > 0 before the decrement keeps the unsigned
    // index from wrapping, and local styles are skipped so only shared ones are compared.
    for(uint32_t i = obj->style_cnt; i-- > 0;) {
        if(!obj->styles[i].is_local) out.push_back({obj->styles[i].style, obj->styles[i].selector});
    }
    return out;
}

class LvThemes : public RenderTest {
protected:
    // The back display is 160×80 in L8 and the front one is 72×16 in RGB888. Each call makes a new
    // theme and returns its style set, so expectations point at the very objects the theme
    // applies.
    my_theme_styles_t* make(bool back) {
        make_display(back ? 160 : 72, back ? 80 : 16, back ? LV_COLOR_FORMAT_L8 : LV_COLOR_FORMAT_RGB888);
        lv_theme_t* th = back ? lv_theme_back_alloc(disp) : lv_theme_front_alloc(disp);
        lv_display_set_theme(disp, th);
        theme = th;
        return &((my_theme_t*)th)->styles;
    }
    // Frees only the theme made last; earlier ones must be freed by the test itself.
    void TearDown() override {
        RenderTest::TearDown();
        lv_free(theme);
    }
    lv_theme_t* theme = nullptr;
    TestClasses classes;
};

TEST_F(LvThemes, EachClassGetsExactlyItsStylesOnEachDisplay) {
    // Both displays are checked in one test, and each pass deletes its display before the next.
    for(bool back : {true, false}) {
        my_theme_styles_t* s = make(back);
        lv_obj_t* scr = lv_screen_active();
        // Built-in classes as the theme styles them: the screen and a plain object get a
        // scrollbar, a bar gets focused on its indicator, and plain labels and images get nothing.
        EXPECT_EQ(actual_styles(scr), (StyleList{{&s->screen, LV_PART_MAIN}, {&s->scrollbar, LV_PART_SCROLLBAR}}));
        EXPECT_EQ(actual_styles(lv_obj_create(scr)), (StyleList{{&s->normal, LV_PART_MAIN}, {&s->scrollbar, LV_PART_SCROLLBAR}}));
        EXPECT_EQ(actual_styles(lv_bar_create(scr)), (StyleList{{&s->normal, LV_PART_MAIN}, {&s->focused, LV_PART_INDICATOR}}));
        EXPECT_TRUE(actual_styles(lv_label_create(scr)).empty());
        EXPECT_TRUE(actual_styles(lv_image_create(scr)).empty());
        for(const ClassRules& r : kTable) {
            StyleList want = expected_styles(s, back ? r.back : r.front);
            // widget-label's own rules come after those of "widget", because of the inheritable
            // flag set in TestClasses.
            if(std::string(r.name) == "widget-label") {
                // Theme-inheritable: styled as a plain widget first.
                StyleList base = expected_styles(s, back ? kTable[0].back : kTable[0].front);
                want.insert(want.begin(), base.begin(), base.end());
            }
            lv_obj_t* obj = classes.create(r.name, scr);
            EXPECT_EQ(actual_styles(obj), want) << (back ? "back " : "front ") << r.name;
            // Only rules that contain "snap centre" expect centred vertical snapping; all other
            // classes must have none.
            bool snaps = std::string(back ? r.back : r.front).find("snap centre") != std::string::npos;
            EXPECT_EQ(lv_obj_get_scroll_snap_y(obj), snaps ? LV_SCROLL_SNAP_CENTER : LV_SCROLL_SNAP_NONE) << r.name;
        }
        lv_display_delete(disp);
    }
}

TEST_F(LvThemes, DialogTextKeepsTheThemesLongModeAfterConstruction) {
    for(bool back : {true, false}) {
        make(back);
        lv_obj_t* text = classes.create("dialog-text", lv_screen_active());
        // The theme gives dialog text scrolling on the back display and wrapping on the front.
        EXPECT_EQ(lv_label_get_long_mode(text), back ? LV_LABEL_LONG_SCROLL : LV_LABEL_LONG_WRAP);
        // The widget may still choose another mode afterwards.
        lv_label_set_long_mode(text, LV_LABEL_LONG_CLIP);
        // A later style change does not bring the theme's mode back, and the widget's clip mode
        // stays.
        lv_obj_set_style_text_color(text, lv_color_white(), 0);
        EXPECT_EQ(lv_label_get_long_mode(text), LV_LABEL_LONG_CLIP);
        lv_display_delete(disp);
    }
}

// A plain label under a widget-label has no styles of its own. Its white, fully opaque text and
// its font come from its parent: ark_regular_10 on the back display and tiny5_8 on the front.
TEST_F(LvThemes, PlainLabelInsideAWidgetLabelInheritsItsText) {
    struct Case {
        bool back;
        const lv_font_t* font;
    };
    for(Case c : {Case{true, &lv_font_ark_regular_10}, Case{false, &lv_font_tiny5_8}}) {
        make(c.back);
        lv_obj_t* widget_label = classes.create("widget-label", lv_screen_active());
        lv_obj_t* label = lv_label_create(widget_label);
        EXPECT_TRUE(actual_styles(label).empty());
        EXPECT_TRUE(lv_color_eq(lv_obj_get_style_text_color(label, LV_PART_MAIN), lv_color_white()));
        EXPECT_EQ(lv_obj_get_style_text_opa(label, LV_PART_MAIN), LV_OPA_COVER);
        EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), c.font);
        lv_display_delete(disp);
    }
}

TEST_F(LvThemes, FontsOfEachDisplay) {
    make(true);
    lv_obj_t* obj = lv_obj_create(lv_screen_active());
    // The back display's small, normal and large fonts; title cards use the larger 20-pixel font.
    EXPECT_EQ(lv_theme_get_font_small(obj), &lv_font_tiny5_8);
    EXPECT_EQ(lv_theme_get_font_normal(obj), &lv_font_ark_regular_10);
    EXPECT_EQ(lv_theme_get_font_large(obj), &lv_font_ark_regular_10);
    EXPECT_EQ(lv_obj_get_style_text_font(classes.create("widget-title-card", lv_screen_active()), LV_PART_MAIN),
              &lv_font_ark_regular_20);
    lv_display_delete(disp);
    // This back theme is freed here because the next make overwrites the pointer that TearDown
    // frees.
    lv_free(theme);
    make(false);
    obj = lv_obj_create(lv_screen_active());
    EXPECT_EQ(lv_theme_get_font_small(obj), &lv_font_tiny_6);
    EXPECT_EQ(lv_theme_get_font_normal(obj), &lv_font_tiny5_8);
    // The front display's fonts; the large one is the numeral font.
    EXPECT_EQ(lv_theme_get_font_large(obj), &lv_font_ark_numerals_regular_10);
}

TEST_F(LvThemes, AFlexLayoutHasNoBackground) {
    for(bool back : {true, false}) {
        make(back);
        lv_obj_t* flex = classes.create("widget-flex-layout", lv_screen_active());
        // Full size, so any background fill would light pixels across the whole buffer.
        lv_obj_set_size(flex, LV_PCT(100), LV_PCT(100));
        render();
        size_t lit = 0;
        // Counts non-zero bytes, which works the same for L8 and RGB888 buffers.
        for(uint8_t v : buffer) lit += v != 0;
        EXPECT_EQ(lit, 0u) << (back ? "back" : "front");
        lv_display_delete(disp);
    }
}

// What the updater's install screen looks like on each display, built from the widget classes.
TEST_F(LvThemes, InstallScreenOnEachDisplay) {
    // A column of a title row, a progress bar and, on the back display, an extra line. Spacing,
    // padding, bar height and the percent text differ per display.
    for(bool back : {true, false}) {
        make(back);
        lv_obj_t* flex = classes.create("widget-flex-layout", lv_screen_active());
        lv_obj_set_size(flex, LV_PCT(100), LV_PCT(100));
        lv_obj_set_flex_flow(flex, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_style_pad_row(flex, back ? 6 : 2, 0);
        lv_obj_set_style_pad_hor(flex, back ? 4 : 0, 0);
        lv_obj_t* row = classes.create("widget", flex);
        lv_obj_set_size(row, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_t* title = classes.create("widget-label", row);
        lv_obj_t* title_text = lv_label_create(title);
        lv_label_set_text_static(title_text, "Installing");
        lv_obj_set_size(title, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_t* percent = classes.create("widget-label", row);
        lv_obj_set_size(percent, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        // Right-aligned in the same row, so the percent sits opposite the title.
        lv_obj_set_align(percent, LV_ALIGN_RIGHT_MID);
        lv_obj_t* percent_text = lv_label_create(percent);
        lv_label_set_text_static(percent_text, back ? "(37%)" : "37%");
        lv_obj_t* bar = classes.create("widget-progress-bar", flex);
        lv_obj_set_size(bar, LV_PCT(100), back ? 8 : 4);
        lv_obj_t* fill = classes.create("widget-progress-bar-fill", bar);
        // The fill covers 37 percent of the bar's width, matching the percent shown.
        lv_obj_set_size(fill, LV_PCT(37), LV_PCT(100));
        if(back) {
            lv_obj_t* extras = classes.create("widget-label", flex);
            lv_obj_set_size(extras, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
            lv_obj_t* extras_text = lv_label_create(extras);
            // The extra line uses a smaller font and a grey colour set directly on the label.
            lv_obj_set_style_text_font(extras_text, &lv_font_tiny5_8, 0);
            lv_obj_set_style_text_color(extras_text, lv_color_hex(0x777777), 0);
            lv_label_set_text_static(extras_text, "Writing flash");
        }
        // Compared with the reference frame for each display.
        expect_frame(back ? "theme_install_back" : "theme_install_front");
        lv_display_delete(disp);
    }
}

} // namespace
