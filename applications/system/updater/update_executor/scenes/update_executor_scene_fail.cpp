/*
 * Shows the failure on both displays. Enter builds, under the GUI lock, a back column with the
 * fail icon and title, a fixed explanation and a grey line, plus a front row with an icon and the
 * title. Each refresh writes the task's status into the grey line. Exit frees the two top flexes
 * and clears the scene data. The pointers live in the FailScene block kept for this scene's id, so
 * enter must run before any event or exit reads them.
 */
#include "update_executor_scene_i.h"

#include "tavo/core/check.h"

// Holds only what later calls touch again: the two flexes that exit frees and the label that each
// refresh rewrites.
typedef struct {
    FlexLayout* back_flex;
    Label* back_extras_label;
    FlexLayout* front_flex;
} FailScene;

static FailScene* fail_scene(UpdateExecutor* executor) {
    return static_cast<FailScene*>(scene_manager_get_scene_data(executor->scene_manager, UpdateExecutorSceneIdFail));
}

static void fail_scene_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    FailScene* scene = fail_scene(executor);
    gui_lock(executor->gui);

    scene->back_flex = flex_layout_alloc(executor->back_container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->back_flex, 6);
    flex_layout_set_align(scene->back_flex, FlexLayoutAlignCenter, FlexLayoutAlignStart, FlexLayoutAlignStart);
    widget_set_padding(flex_layout_get_base(scene->back_flex), 4, 4, 0, 0);
    update_executor_scene_title_row_alloc(flex_layout_get_base(scene->back_flex), UPDATE_EXECUTOR_FAIL_BACK_IMAGE,
                                          "Update failed");
    Label* description = label_alloc(flex_layout_get_base(scene->back_flex));
    label_set_long_content_mode(description, LabelLongContentModeWrap, 0);
    label_set_text_font_size(description, LabelFontSizeSmall);
    label_set_text(description, "An error occurred during the update. Try again later.");
    // The error text arrives later with the refresh; a status such as "No DFU file\n#[1-60]" shows
    // in this grey label under the explanation.
    scene->back_extras_label = update_executor_scene_extras_label_alloc(flex_layout_get_base(scene->back_flex));

    scene->front_flex = flex_layout_alloc(executor->front_container, FlexLayoutTypeRow);
    flex_layout_set_spacing(scene->front_flex, 2);
    widget_set_size_content(flex_layout_get_base(scene->front_flex));
    widget_set_align(flex_layout_get_base(scene->front_flex), AlignLeftMid);
    Image* image = image_alloc(flex_layout_get_base(scene->front_flex));
    image_set_source(image, UPDATE_EXECUTOR_FAIL_FRONT_IMAGE);
    // A row sized to its content gives its children no height of their own to fill.
    widget_set_size_content(image_get_base(image));
    Label* title = label_alloc(flex_layout_get_base(scene->front_flex));
    label_set_text(title, "Update failed");
    widget_set_size_content(label_get_base(title));

    gui_unlock(executor->gui);
}

static bool fail_scene_event(const SceneManagerEvent* event, void* context) {
    // Unlike Install, this scene takes only the executor's custom refresh, and any other event
    // stops at the assertion.
    tavo_assert(event->type == SceneManagerEventTypeCustom);
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    FailScene* scene = fail_scene(executor);
    gui_lock(executor->gui);
    // A null status shows as an empty line instead of being handed to the label.
    label_set_text(scene->back_extras_label, executor->update_status ? executor->update_status : "");
    gui_unlock(executor->gui);
    return true;
}

// Frees the two flexes under the lock, then zeroes the scene block so that no pointer to the freed
// widgets is left for a later read.
static void fail_scene_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    FailScene* scene = fail_scene(executor);
    gui_lock(executor->gui);
    flex_layout_free(scene->back_flex);
    flex_layout_free(scene->front_flex);
    gui_unlock(executor->gui);
    *scene = FailScene{};
}

// data_size tells the scene manager how much to keep for the FailScene block that fail_scene
// fetches by id.
const Scene update_executor_scene_fail = {
    .enter_callback = fail_scene_enter,
    .exit_callback = fail_scene_exit,
    .event_callback = fail_scene_event,
    .data_size = sizeof(FailScene),
};
