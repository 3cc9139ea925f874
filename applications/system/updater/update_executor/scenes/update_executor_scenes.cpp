/*
 * Holds the scene table, plus two builders that the Install and Fail scenes share for their back
 * display.
 */
#include "update_executor_scene_i.h"

// The entries follow UpdateExecutorSceneId's order (Install 0, Success 1, Fail 2), since the table
// is read by id.
const SceneArray update_executor_scenes[UpdateExecutorSceneIdsCount] = {
    &update_executor_scene_install,
    &update_executor_scene_success,
    &update_executor_scene_fail,
};

Label* update_executor_scene_extras_label_alloc(Widget* parent) {
    Label* label = label_alloc(parent);
    label_set_text_font_size(label, LabelFontSizeSmall);
    label_set_text_color(label, UPDATE_EXECUTOR_EXTRAS_COLOR);
    return label;
}

// Returns the row rather than its label, so that Install can append its percentage after the
// title.
FlexLayout* update_executor_scene_title_row_alloc(Widget* parent, const char* image_path, const char* title) {
    FlexLayout* row = flex_layout_alloc(parent, FlexLayoutTypeRow);
    flex_layout_set_spacing(row, 5);
    flex_layout_set_align(row, FlexLayoutAlignStart, FlexLayoutAlignCenter, FlexLayoutAlignStart);
    widget_set_height_content(flex_layout_get_base(row));
    Image* image = image_alloc(flex_layout_get_base(row));
    image_set_source(image, image_path);
    widget_set_size_content(image_get_base(image));
    Label* label = label_alloc(flex_layout_get_base(row));
    label_set_text(label, title);
    widget_set_size_content(label_get_base(label));
    return row;
}
