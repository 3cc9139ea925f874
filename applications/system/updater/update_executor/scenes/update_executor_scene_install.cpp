/*
 * Shows progress on both displays. Enter builds, under the GUI lock, a back column with a title
 * row, a progress bar and a grey status line, plus a front column with a title-and-percentage line
 * over a thinner bar. Each custom refresh copies the executor's update_percent and update_status
 * into these widgets, and exit frees the two top flexes and clears the scene data. For example, a
 * report of 37 reads "(37%)" on the back and "37%" on the front, with both bars set to 37.
 */
#include "update_executor_scene_i.h"

#include "tavo/core/check.h"

// Keeps the widgets that each refresh rewrites, one set per display, and the two flexes that exit
// frees.
typedef struct {
    FlexLayout* back_flex;
    Label* back_status_percent_label;
    Label* back_extras_label;
    ProgressBar* back_progress_bar;
    FlexLayout* front_flex;
    Label* front_status_percent_label;
    ProgressBar* front_progress_bar;
} InstallScene;

static InstallScene* install_scene(UpdateExecutor* executor) {
    return static_cast<InstallScene*>(
        scene_manager_get_scene_data(executor->scene_manager, UpdateExecutorSceneIdInstall));
}

static void install_scene_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    InstallScene* scene = install_scene(executor);
    gui_lock(executor->gui);

    scene->back_flex = flex_layout_alloc(executor->back_container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->back_flex, 6);
    flex_layout_set_align(scene->back_flex, FlexLayoutAlignCenter, FlexLayoutAlignStart, FlexLayoutAlignStart);
    widget_set_padding(flex_layout_get_base(scene->back_flex), 4, 4, 0, 0);
    // The row comes back so the percentage label can join it after the icon and title, giving
    // "Installing" followed by "(1%)" on one line.
    FlexLayout* row = update_executor_scene_title_row_alloc(flex_layout_get_base(scene->back_flex),
                                                            UPDATE_EXECUTOR_INSTALL_BACK_IMAGE, "Installing");
    scene->back_status_percent_label = label_alloc(flex_layout_get_base(row));
    widget_set_size_content(label_get_base(scene->back_status_percent_label));
    scene->back_progress_bar = progress_bar_alloc(flex_layout_get_base(scene->back_flex));
    widget_set_height(progress_bar_get_base(scene->back_progress_bar), 8);
    scene->back_extras_label = update_executor_scene_extras_label_alloc(flex_layout_get_base(scene->back_flex));

    scene->front_flex = flex_layout_alloc(executor->front_container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->front_flex, 2);
    flex_layout_set_align(scene->front_flex, FlexLayoutAlignCenter, FlexLayoutAlignStart, FlexLayoutAlignStart);
    // This is a plain widget rather than a flex, so the title and the percentage are placed by
    // their own alignment, at the left and right ends of one line.
    Widget* line = widget_alloc(flex_layout_get_base(scene->front_flex));
    widget_set_height_content(line);
    Label* title = label_alloc(line);
    label_set_text(title, "Installing");
    widget_set_align(label_get_base(title), AlignLeftMid);
    // Both percentage labels get their text only from the first refresh.
    scene->front_status_percent_label = label_alloc(line);
    widget_set_align(label_get_base(scene->front_status_percent_label), AlignRightMid);
    scene->front_progress_bar = progress_bar_alloc(flex_layout_get_base(scene->front_flex));
    widget_set_height(progress_bar_get_base(scene->front_progress_bar), 4);

    gui_unlock(executor->gui);
}

static bool install_scene_event(const SceneManagerEvent* event, void* context) {
    // The executor only sends refreshes; anything else is taken and left alone.
    if(event->type != SceneManagerEventTypeCustom) return true;
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    InstallScene* scene = install_scene(executor);
    // The percentage is read once, so both labels and both bars show the same value in this
    // refresh.
    const unsigned percent = executor->update_percent;
    gui_lock(executor->gui);
    label_set_text_fmt(scene->back_status_percent_label, "(%u%%)", percent);
    label_set_text_fmt(scene->front_status_percent_label, "%u%%", percent);
    progress_bar_set_value(scene->back_progress_bar, (int32_t)percent);
    progress_bar_set_value(scene->front_progress_bar, (int32_t)percent);
    // A null status clears the grey line instead of reaching the label.
    label_set_text(scene->back_extras_label, executor->update_status ? executor->update_status : "");
    gui_unlock(executor->gui);
    return true;
}

// Frees the two flexes under the lock, then zeroes the block so that no pointers to the freed
// widgets remain.
static void install_scene_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    InstallScene* scene = install_scene(executor);
    gui_lock(executor->gui);
    flex_layout_free(scene->back_flex);
    flex_layout_free(scene->front_flex);
    gui_unlock(executor->gui);
    *scene = InstallScene{};
}

const Scene update_executor_scene_install = {
    .enter_callback = install_scene_enter,
    .exit_callback = install_scene_exit,
    .event_callback = install_scene_event,
    .data_size = sizeof(InstallScene),
};
