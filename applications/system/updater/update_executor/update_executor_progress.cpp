/*
 * Turns each task report into a scene choice and a redraw, storing the status and percent on the
 * executor first, so the scene reads fresh values.
 */
#include "update_executor_i.h"

#include "scenes/update_executor_scene.h"

void update_executor_task_on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t percent,
                                      void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    executor->update_status = status;
    executor->update_percent = percent;

    // Completed picks Success, any stage below Error picks Install, and Error or above picks Fail.
    uint32_t wanted = UpdateExecutorSceneIdFail;
    if(stage == UpdateExecutorTaskStageCompleted) {
        wanted = UpdateExecutorSceneIdSuccess;
    } else if(stage < UpdateExecutorTaskStageError) {
        wanted = UpdateExecutorSceneIdInstall;
    }
    // The scene is replaced only when it changes, so repeated reports do not re-enter it.
    if(scene_manager_get_current_scene_id(executor->scene_manager) != wanted) {
        scene_manager_replace_current_scene(executor->scene_manager, wanted);
    }
    // Custom event 0 makes the current scene refresh from update_status and update_percent.
    scene_manager_handle_custom_event(executor->scene_manager, 0);
}
