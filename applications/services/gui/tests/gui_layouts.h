/*
 * Builds one updater install screen in two variants, a back one with an icon, title, percentage,
 * bar and a small grey status line, and a front one with a title, percentage and thinner bar, all
 * fixed at 37 % so every run renders the same pixels. Each builder hangs a column flex layout on
 * the caller's container and creates every child before setting values and texts. install_icon
 * supplies grey-level pixels that the caller is expected to store as the image named by
 * image_path.
 */
#pragma once
// The updater's Install layout at 37 %, built with the widgets as its scenes build it: shared by the
// rendered-frame tests and the frame benchmark.
#include "flex_layout.h"
#include "image.h"
#include "label.h"
#include "progress_bar.h"

#include <vector>

// The updater's Install layout at 37 %, built as its scenes build it.
inline void build_install_back(Widget* container, const char* image_path) {
    FlexLayout* flex = flex_layout_alloc(container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(flex, 6);
    flex_layout_set_align(flex, FlexLayoutAlignCenter, FlexLayoutAlignStart, FlexLayoutAlignStart);
    widget_set_padding(flex_layout_get_base(flex), 4, 4, 0, 0);
    FlexLayout* row = flex_layout_alloc(flex_layout_get_base(flex), FlexLayoutTypeRow);
    flex_layout_set_spacing(row, 5);
    flex_layout_set_align(row, FlexLayoutAlignStart, FlexLayoutAlignCenter, FlexLayoutAlignStart);
    // The row's height follows its tallest child, the image or one of the two labels, so nothing
    // is clipped.
    widget_set_height_content(flex_layout_get_base(row));
    Image* image = image_alloc(flex_layout_get_base(row));
    image_set_source(image, image_path);
    // Sized to its content so the row's spacing of 5 separates the image and labels at their
    // natural widths.
    widget_set_size_content(image_get_base(image));
    Label* title = label_alloc(flex_layout_get_base(row));
    label_set_text(title, "Installing");
    widget_set_size_content(label_get_base(title));
    // The percent label starts empty and is filled below, once the bar and extras line exist.
    Label* percent = label_alloc(flex_layout_get_base(row));
    widget_set_size_content(label_get_base(percent));
    ProgressBar* bar = progress_bar_alloc(flex_layout_get_base(flex));
    widget_set_height(progress_bar_get_base(bar), 8);
    Label* extras = label_alloc(flex_layout_get_base(flex));
    label_set_text_font_size(extras, LabelFontSizeSmall);
    label_set_text_color(extras, Color{.value = 0xFF777777});
    // With 37 the format gives "(37%)"; the doubled percent sign prints a literal one.
    label_set_text_fmt(percent, "(%u%%)", 37u);
    progress_bar_set_value(bar, 37);
    label_set_text(extras, "Writing firmware");
}

inline void build_install_front(Widget* container) {
    FlexLayout* flex = flex_layout_alloc(container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(flex, 2);
    flex_layout_set_align(flex, FlexLayoutAlignCenter, FlexLayoutAlignStart, FlexLayoutAlignStart);
    // A plain widget rather than a flex row, so the two labels can be pinned to its opposite ends
    // by alignment.
    Widget* line = widget_alloc(flex_layout_get_base(flex));
    widget_set_height_content(line);
    Label* title = label_alloc(line);
    label_set_text(title, "Installing");
    widget_set_align(label_get_base(title), AlignLeftMid);
    Label* percent = label_alloc(line);
    widget_set_align(label_get_base(percent), AlignRightMid);
    ProgressBar* bar = progress_bar_alloc(flex_layout_get_base(flex));
    widget_set_height(progress_bar_get_base(bar), 4);
    // Gives "37%" without the parentheses of the back variant.
    label_set_text_fmt(percent, "%u%%", 37u);
    progress_bar_set_value(bar, 37);
}

// A 12 x 12 arrow-into-tray icon in grey levels.
inline std::vector<uint8_t> install_icon() {
    // 144 grey bytes, row-major, for 12 rows of 12; pixel (x, y) is at y * 12 + x and 0 is the
    // background.
    std::vector<uint8_t> px(144, 0);
    // The arrow's shaft: columns 5 and 6 in rows 0 to 6.
    for(int y = 0; y < 7; y++) px[y * 12 + 5] = px[y * 12 + 6] = 0xFF;
    // The arrowhead: for i from 0 to 3 the pixels (2 + i, 3 + i) and (9 - i, 3 + i), two diagonals
    // that meet the shaft at row 6, columns 5 and 6.
    for(int i = 0; i < 4; i++) px[(3 + i) * 12 + 2 + i] = px[(3 + i) * 12 + 9 - i] = 0xFF;
    // Row 11 filled across all 12 columns is the tray's floor.
    for(int x = 0; x < 12; x++) px[11 * 12 + x] = 0xFF;
    // Columns 0 and 11 in rows 8 to 11 are the tray's walls.
    for(int y = 8; y < 12; y++) px[y * 12] = px[y * 12 + 11] = 0xFF;
    return px;
}

