// The widget kinds on the GUI library with the device's themes: input delivery through widget
// trees, the flex layout's child sizing, the label's size follow-up and own text, the progress bar's
// fill, image loading with the load-error image, and rendered frames of the updater's layouts.
#include "gui_layouts.h"
#include "gui_test_fixture.h"

#include "anim_image.h"
#include "flex_layout.h"
#include "image.h"
#include "label.h"
#include "progress_bar.h"

#include <map>

namespace {

class GuiWidgets : public GuiRenderTest {};

// Records which widgets saw an event, and consumes it where told to.
struct InputLog {
    static std::vector<Widget*> seen;
    static std::map<Widget*, bool> consume;
    static bool feed(Widget* w, const InputEvent*) {
        seen.push_back(w);
        return consume[w];
    }
};
std::vector<Widget*> InputLog::seen;
std::map<Widget*, bool> InputLog::consume;

Widget* watched(Widget* parent, bool consume = false) {
    Widget* w = widget_alloc(parent);
    widget_set_input_feed_callback(w, InputLog::feed);
    InputLog::consume[w] = consume;
    return w;
}

const InputEvent kOkShort = {InputKeyOk, InputTypeShort, 0, 1};

TEST_F(GuiWidgets, EveryChildIsOfferedTheEventEvenAfterOneConsumedIt) {
    make_panel(true);
    InputLog::seen.clear();
    // InputLog's log and consume flags are static and outlive each test, so the log is cleared
    // first; a widget missing from the consume map reads as false because map::operator[] inserts
    // a default.
    Widget* top = widget_alloc(root());
    Widget* a = watched(top, true);
    Widget* b = watched(top);
    Widget* a_child = watched(a);
    // The call reports true because a consumed, even though b, which saw the event after it, did
    // not.
    EXPECT_TRUE(widget_input(top, &kOkShort));
    // a consumed through its feed callback, so its own child saw nothing; b still got the event.
    EXPECT_EQ(InputLog::seen, (std::vector<Widget*>{a, b}));
    (void)a_child;
}

TEST_F(GuiWidgets, HiddenWidgetAndItsDescendantsReceiveNoInput) {
    make_panel(true);
    InputLog::seen.clear();
    Widget* top = widget_alloc(root());
    // This widget would consume, but once hidden it is skipped along with its child. Only shown
    // sees the event and does not consume, so widget_input returns false.
    Widget* hidden = watched(top, true);
    Widget* inside = watched(hidden, true);
    Widget* shown = watched(top);
    widget_set_visible(hidden, false);
    EXPECT_FALSE(widget_input(top, &kOkShort));
    EXPECT_EQ(InputLog::seen, (std::vector<Widget*>{shown}));
    (void)inside;
}

TEST_F(GuiWidgets, PlainWidgetNeverConsumesButAScrollingOneTakesShortUpDown) {
    make_panel(true);
    Widget* plain = widget_alloc(root());
    // A widget with no feed callback and no scrolling reports every short key as unconsumed.
    for(InputKey key : {InputKeyUp, InputKeyDown, InputKeyOk}) {
        InputEvent e = {key, InputTypeShort, 0, 0};
        EXPECT_FALSE(widget_input(plain, &e));
    }
    // A scrolling widget with content twice its height moves by an eighth of the display (10 rows).
    Widget* list = widget_alloc(root());
    widget_set_size(list, 100, 40);
    widget_set_scrollbar_mode(list, WidgetScrollBarModeAuto);
    Widget* tall = widget_alloc(list);
    widget_set_size(tall, 100, 80);
    lv_obj_update_layout(&list->base);
    InputEvent down = {InputKeyDown, InputTypeShort, 0, 0};
    InputEvent down_long = {InputKeyDown, InputTypeLong, 0, 0};
    InputEvent up = {InputKeyUp, InputTypeShort, 0, 0};
    // Only short presses scroll: a long Down is refused and leaves the scroll offset at 0.
    EXPECT_FALSE(widget_input(list, &down_long));
    // Up scrolls by (0, -10) and Down by (0, +10) in LVGL's terms, bounded by the content's edges.
    EXPECT_TRUE(widget_input(list, &up));
    EXPECT_EQ(lv_obj_get_scroll_y(&list->base), 10);
    // Trace with 80 rows of content in a 40-row window: Up gives 10, Up gives 20, Down gives 10,
    // Down gives 0, and the last Down is still consumed but stays at 0.
    EXPECT_TRUE(widget_input(list, &up));
    EXPECT_TRUE(widget_input(list, &down));
    EXPECT_EQ(lv_obj_get_scroll_y(&list->base), 10);
    EXPECT_TRUE(widget_input(list, &down));
    EXPECT_TRUE(widget_input(list, &down));
    EXPECT_EQ(lv_obj_get_scroll_y(&list->base), 0) << "scrolling stops at the content's edge";
}

TEST_F(GuiWidgets, SetAlignAcceptsCenterAndStopsTheSystemAtMax) {
    make_panel(true);
    Widget* w = widget_alloc(root());
    widget_set_align(w, AlignCenter);
    EXPECT_EQ(lv_obj_get_style_align(&w->base, LV_PART_MAIN), LV_ALIGN_CENTER);
    // AlignMax is the end marker, not an alignment, and must stop the process; the empty pattern
    // in EXPECT_DEATH accepts any death message.
    EXPECT_DEATH(widget_set_align(w, AlignMax), "");
}

TEST_F(GuiWidgets, FlexChildrenFillAcrossTheFlowUntilResized) {
    make_panel(true);
    FlexLayout* column = flex_layout_alloc(root(), FlexLayoutTypeColumn);
    widget_set_size(flex_layout_get_base(column), 120, 60);
    Widget* fills = widget_alloc(flex_layout_get_base(column));
    widget_set_height(fills, 10);
    Label* sized = label_alloc(flex_layout_get_base(column));
    label_set_text(sized, "Hi");
    widget_set_size_content(label_get_base(sized));
    FlexLayout* row = flex_layout_alloc(root(), FlexLayoutTypeRow);
    widget_set_size(flex_layout_get_base(row), 100, 30);
    Widget* tall = widget_alloc(flex_layout_get_base(row));
    widget_set_width(tall, 10);
    lv_obj_update_layout(lv_screen_active());
    // The child with only a height set takes the column's full 120-pixel width. The label sized to
    // its content stays narrower, and the row's child with only a width set takes the row's
    // 30-pixel height.
    EXPECT_EQ(lv_obj_get_width(&fills->base), 120);
    EXPECT_LT(lv_obj_get_width(&sized->base.base), 120);
    EXPECT_EQ(lv_obj_get_height(&tall->base), 30);
}

TEST_F(GuiWidgets, FlexSpacingFollowsTheFlowAndCrossAlignmentIsChecked) {
    make_panel(true);
    FlexLayout* column = flex_layout_alloc(root(), FlexLayoutTypeColumn);
    FlexLayout* row = flex_layout_alloc(root(), FlexLayoutTypeRow);
    flex_layout_set_spacing(column, 6);
    flex_layout_set_spacing(row, 5);
    EXPECT_EQ(lv_obj_get_style_pad_row(&column->base.base, LV_PART_MAIN), 6);
    // Spacing on a column sets only the gap between rows; the column gap stays 0. The row gets the
    // reverse.
    EXPECT_EQ(lv_obj_get_style_pad_column(&column->base.base, LV_PART_MAIN), 0);
    EXPECT_EQ(lv_obj_get_style_pad_column(&row->base.base, LV_PART_MAIN), 5);
    flex_layout_set_align(row, FlexLayoutAlignSpaceBetween, FlexLayoutAlignCenter, FlexLayoutAlignStart);
    EXPECT_EQ(lv_obj_get_style_flex_main_place(&row->base.base, LV_PART_MAIN), LV_FLEX_ALIGN_SPACE_BETWEEN);
    // SpaceEvenly is accepted for the main axis but is refused as the cross alignment.
    EXPECT_DEATH(flex_layout_set_align(row, FlexLayoutAlignStart, FlexLayoutAlignSpaceEvenly, FlexLayoutAlignStart),
                 "");
    EXPECT_DEATH(flex_layout_alloc(root(), FlexLayoutTypeMax), "");
}

TEST_F(GuiWidgets, LabelInnerSizeFollowsTheWidgetAndTheTextIsItsOwnCopy) {
    make_panel(true);
    Label* label = label_alloc(root());
    // The text is freed before layout runs, so the label must show its own copy.
    std::string* text = new std::string("Installing");
    label_set_text(label, text->c_str());
    delete text;
    lv_obj_update_layout(lv_screen_active());
    EXPECT_STREQ(lv_label_get_text(label->label), "Installing");
    // With no size set on the base, the inner label is sized to its content and matches the base's
    // width.
    EXPECT_EQ(lv_obj_get_style_width(label->label, LV_PART_MAIN), LV_SIZE_CONTENT);
    int32_t content_w = lv_obj_get_width(&label->base.base);
    EXPECT_EQ(lv_obj_get_width(label->label), content_w);

    // Once the base gets an explicit size, the inner label switches to 100% of it in both
    // directions and so becomes 20 wide.
    widget_set_size(label_get_base(label), 20, 30);
    lv_obj_update_layout(lv_screen_active());
    EXPECT_EQ(lv_obj_get_style_width(label->label, LV_PART_MAIN), LV_PCT(100));
    EXPECT_EQ(lv_obj_get_style_height(label->label, LV_PART_MAIN), LV_PCT(100));
    EXPECT_EQ(lv_obj_get_width(label->label), 20);

    // "%%" in the format gives a literal percent sign, so 37 renders as "(37%)".
    label_set_text_fmt(label, "(%u%%)", 37u);
    EXPECT_STREQ(lv_label_get_text(label->label), "(37%)");
    // The font size and long mode setters stop the process on values they do not accept.
    EXPECT_DEATH(label_set_text_font_size(label, (LabelFontSize)3), "");
    EXPECT_DEATH(label_set_long_content_mode(label, LabelLongContentModeCount, 0), "");
}

// A label that takes the rest of a row by its grow fills that width with its text box, so that a
// scrolling long mode scrolls inside it rather than the text running past the row.
TEST_F(GuiWidgets, LabelGivenItsWidthByAFlexGrowKeepsTheTextInside) {
    make_panel(false);
    FlexLayout* row = flex_layout_alloc(root(), FlexLayoutTypeRow);
    flex_layout_set_spacing(row, 2);
    widget_set_height_content(flex_layout_get_base(row));
    Widget* mark = widget_alloc(flex_layout_get_base(row));
    widget_set_size(mark, 8, 8);
    Label* label = label_alloc(flex_layout_get_base(row));
    label_set_text(label, "Restarting device...");
    widget_set_height_content(label_get_base(label));
    // Grow 1 gives the label all the width the mark and the gap leave in the row.
    flex_layout_set_child_widget_grow(row, label_get_base(label), 1);
    label_set_long_content_mode(label, LabelLongContentModeScrollCircular, 0);
    lv_obj_update_layout(lv_screen_active());
    // 72 - 8 - 2 = 62: the front display's width less the 8-pixel mark and the one 2-pixel gap.
    // Both the base and the inner text box must get it.
    EXPECT_EQ(lv_obj_get_width(&label->base.base), 72 - 8 - 2);
    EXPECT_EQ(lv_obj_get_width(label->label), 72 - 8 - 2);
}

TEST_F(GuiWidgets, LabelFontSizesComeFromTheTheme) {
    make_panel(true);
    Label* label = label_alloc(root());
    label_set_text_font_size(label, LabelFontSizeSmall);
    EXPECT_EQ(lv_obj_get_style_text_font(label->label, LV_PART_MAIN), lv_theme_get_font_small(label->label));
    label_set_text_font_size(label, LabelFontSizeLarge);
    EXPECT_EQ(lv_obj_get_style_text_font(label->label, LV_PART_MAIN), lv_theme_get_font_large(label->label));
}

TEST_F(GuiWidgets, ProgressFillIsTheValuesShareOfTheBarWidth) {
    make_panel(true);
    ProgressBar* bar = progress_bar_alloc(root());
    widget_set_size(progress_bar_get_base(bar), 148, 8);
    struct Case {
        int32_t value;
        int32_t fill;
    };
    // The fill is truncated: 148 * 37 / 100 = 5476 / 100 = 54 pixels. The height stays at the
    // bar's 8 at every value.
    for(Case c : {Case{0, 0}, Case{37, 148 * 37 / 100}, Case{100, 148}}) {
        progress_bar_set_value(bar, c.value);
        lv_obj_update_layout(lv_screen_active());
        EXPECT_EQ(lv_obj_get_width(bar->bar), c.fill) << c.value;
        EXPECT_EQ(lv_obj_get_height(bar->bar), 8) << c.value;
    }
}

TEST_F(GuiWidgets, MissingImageShowsTheLoadErrorCrossAndReturnsFalse) {
    make_panel(false);
    Image* image = image_alloc(root());
    // A source file that does not exist makes image_set_source return false, and the widget shows
    // the built-in 9x9 load-error image instead.
    EXPECT_FALSE(image_set_source(image, "/ext/apps_assets/updater/images/none_8x8.bin"));
    EXPECT_EQ(lv_image_get_src(image->image), &I_load_error_9x9);
    expect_frame("image_load_error_front");
    // The cross on the frame: corners and centre magenta, the pixel beside the centre untouched.
    auto px = [&](int x, int y) {
        // Pixels are read from a 72-wide buffer at 3 bytes each. The third byte goes to the top of
        // the result and the first to the bottom.
        const uint8_t* p = &buffer[((size_t)y * 72 + x) * 3];
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    };
    EXPECT_EQ(px(0, 0), 0xFF00FFu);
    EXPECT_EQ(px(8, 8), 0xFF00FFu);
    EXPECT_EQ(px(4, 4), 0xFF00FFu);
    EXPECT_EQ(px(4, 3), 0x000000u);
    // (9, 0) lies just right of the 9-pixel-wide image, so it stays background.
    EXPECT_EQ(px(9, 0), 0x000000u);
}

TEST_F(GuiWidgets, ExistingImageLoads) {
    make_panel(true);
    // put stores the file without the "/ext" prefix that image_set_source is given; the file holds
    // 144 = 12 x 12 one-byte L8 pixels.
    put("/apps_assets/updater/images/install_back_12x12.bin",
        lvgl_image_file(LV_COLOR_FORMAT_L8, 12, 12, std::vector<uint8_t>(144, 0xFF)));
    Image* image = image_alloc(root());
    EXPECT_TRUE(image_set_source(image, "/ext/apps_assets/updater/images/install_back_12x12.bin"));
    lv_obj_update_layout(lv_screen_active());
    // The widget takes its 12-pixel width from the loaded image's header.
    EXPECT_EQ(lv_obj_get_width(&image->base.base), 12);
}

TEST_F(GuiWidgets, FreeingATreeRunsTheDestructorsOfEveryKind) {
    make_panel(true);
    FlexLayout* flex = flex_layout_alloc(root(), FlexLayoutTypeColumn);
    Label* label = label_alloc(flex_layout_get_base(flex));
    label_set_text(label, "text");
    progress_bar_alloc(flex_layout_get_base(flex));
    image_alloc(flex_layout_get_base(flex));
    anim_image_alloc(flex_layout_get_base(flex));
    // Only the flex layout is freed, and its label, progress bar, image and animated image must go
    // with it, leaving the active screen with no children.
    flex_layout_free(flex);
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
}

// The extras label is 100 % wide in the column and content-high: it must be measured at the
// column's width (one line), not one glyph per line pushing the column off the screen.
TEST_F(GuiWidgets, InstallLayoutOnTheBackDisplay) {
    make_panel(true);
    put("/apps_assets/updater/images/install_back_12x12.bin",
        lvgl_image_file(LV_COLOR_FORMAT_L8, 12, 12, install_icon()));
    // The main layer's root on the back display: 148 x 80 at the top left.
    Widget* main_root = reinterpret_cast<Widget*>(lv_obj_create(lv_screen_active()));
    lv_obj_set_size(&main_root->base, 148, 80);
    // Scrolling is turned off on this root so the layout's content cannot scroll it.
    lv_obj_remove_flag(&main_root->base, LV_OBJ_FLAG_SCROLLABLE);
    build_install_back(widget_alloc(main_root), "/ext/apps_assets/updater/images/install_back_12x12.bin");
    // The rendered frame is compared with the stored frame named install_back_37.
    expect_frame("install_back_37");
}

TEST_F(GuiWidgets, InstallLayoutOnTheFrontDisplay) {
    make_panel(false);
    build_install_front(widget_alloc(root()));
    expect_frame("install_front_37");
}

} // namespace
