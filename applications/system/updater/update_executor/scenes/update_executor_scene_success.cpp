#include "update_executor_scene_i.h"

#include "tavo/core/check.h"
#include "tavo/core/kernel.h"

typedef struct {
    FlexLayout* back_flex;
    FlexLayout* front_flex;
} SuccessScene;

static SuccessScene* success_scene(UpdateExecutor* executor) {
    return static_cast<SuccessScene*>(
        scene_manager_get_scene_data(executor->scene_manager, UpdateExecutorSceneIdSuccess));
}

// A spinner and "Restarting device..." in a flex of its own, as high as its content (and so are its
// children: a flex sized to its content has no height for them to fill).
static FlexLayout* success_scene_flex_alloc(Widget* parent, FlexLayoutType type, int32_t spacing,
                                            const char* spinner) {
    FlexLayout* flex = flex_layout_alloc(parent, type);
    flex_layout_set_spacing(flex, spacing);
    widget_set_height_content(flex_layout_get_base(flex));
    AnimImage* anim = anim_image_alloc(flex_layout_get_base(flex));
    widget_set_size_content(anim_image_get_base(anim));
    anim_image_set_source(anim, spinner);
    return flex;
}

static void success_scene_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    SuccessScene* scene = success_scene(executor);
    gui_lock(executor->gui);

    scene->back_flex = success_scene_flex_alloc(executor->back_container, FlexLayoutTypeColumn, 6,
                                                UPDATE_EXECUTOR_SPINNER_BACK);
    widget_set_width_content(flex_layout_get_base(scene->back_flex));
    flex_layout_set_align(scene->back_flex, FlexLayoutAlignCenter, FlexLayoutAlignCenter, FlexLayoutAlignStart);
    widget_set_align(flex_layout_get_base(scene->back_flex), AlignCenter);
    Label* back_label = label_alloc(flex_layout_get_base(scene->back_flex));
    label_set_text_font_size(back_label, LabelFontSizeLarge);
    label_set_text(back_label, "Restarting device...");
    widget_set_size_content(label_get_base(back_label));

    // The text is wider than the front panel leaves beside the spinner: the label takes the rest of the
    // row and scrolls round within it, so that the whole text passes by.
    scene->front_flex = success_scene_flex_alloc(executor->front_container, FlexLayoutTypeRow, 2,
                                                 UPDATE_EXECUTOR_SPINNER_FRONT);
    widget_set_align(flex_layout_get_base(scene->front_flex), AlignLeftMid);
    Label* front_label = label_alloc(flex_layout_get_base(scene->front_flex));
    label_set_text(front_label, "Restarting device...");
    widget_set_height_content(label_get_base(front_label));
    flex_layout_set_child_widget_grow(scene->front_flex, label_get_base(front_label), 1);
    label_set_long_content_mode(front_label, LabelLongContentModeScrollCircular, 0);

    gui_unlock(executor->gui);
}

static bool success_scene_event(const SceneManagerEvent* event, void* context) {
    (void)context;
    tavo_assert(event->type == SceneManagerEventTypeCustom);
    // This runs inside the task's report on the worker thread, so the reset that follows the
    // worker's end waits for it: the message stays up for the whole hold.
    tavo_delay_ms(UPDATE_EXECUTOR_SUCCESS_HOLD_MS);
    return true;
}

static void success_scene_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    SuccessScene* scene = success_scene(executor);
    gui_lock(executor->gui);
    flex_layout_free(scene->back_flex);
    flex_layout_free(scene->front_flex);
    gui_unlock(executor->gui);
    *scene = SuccessScene{};
}

const Scene update_executor_scene_success = {
    .enter_callback = success_scene_enter,
    .exit_callback = success_scene_exit,
    .event_callback = success_scene_event,
    .data_size = sizeof(SuccessScene),
};
