// The SiWx917 writer: one image through the co-processor's boot loader, up to three attempts at
// slower link rates.
#include "update_executor_task_i.h"

#include "sl_updater.h"

#include "tavo/core/log.h"

namespace {

// Attempt n runs with baud throttle n - 1, so the three attempts use 0, 1 and 2.
constexpr int kAttempts = 3;
constexpr uint8_t kStackInstallTimeoutS = 30;
constexpr uint8_t kFirmwareInstallTimeoutS = 15;

// The first awaiting-install report moves a write stage to its install stage, after which the
// stage check no longer matches and only the percentage is reported; other phases are ignored.
void update_task_sl_updater_progress_callback(SlUpdaterProgressPhase phase, uint8_t percentage, void* context) {
    UpdateExecutorTask* task = static_cast<UpdateExecutorTask*>(context);
    if(phase == SL_UPDATER_PROGRESS_PHASE_UPLOADING) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percentage);
    } else if(phase == SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL) {
        if(task->state.stage == UpdateExecutorTaskStage917RadioWrite) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917RadioInstall, 0);
        } else if(task->state.stage == UpdateExecutorTaskStage917Write) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917Install, 0);
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percentage);
    }
}

} // namespace

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    const char* label = use_stack_image ? "917 NWP" : "917 FW";
    const char* path = update_executor_task_get_path(task, use_stack_image ? UpdateManifestPath917Radio : UpdateManifestPath917);
    TAVO_LOG_I(UPDATE_TASK_WORKER_TAG, "Starting %s update from: %s", label, path);
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write, 0);

    // One updater, with this task as callback context, serves every attempt and is freed after the
    // last.
    SlUpdater* updater = sl_updater_alloc();
    sl_updater_set_progress_callback(updater, update_task_sl_updater_progress_callback, task);
    bool ok = false;
    for(int attempt = 1; attempt <= kAttempts && !ok; attempt++) {
        uint8_t throttle = (uint8_t)(attempt - 1);
        TAVO_LOG_I(UPDATE_TASK_WORKER_TAG, "Attempt %d/%d for %s update (baud_throttle_ratio: %d)", attempt, kAttempts,
                   label, throttle);
        // The install time-out depends on the image kind: the stack image waits longer.
        ok = sl_updater_run(updater, path, use_stack_image,
                            use_stack_image ? kStackInstallTimeoutS : kFirmwareInstallTimeoutS, throttle);
        if(ok) {
            TAVO_LOG_I(UPDATE_TASK_WORKER_TAG, "%s flashed", label);
        } else {
            TAVO_LOG_W(UPDATE_TASK_WORKER_TAG, "%s update attempt %d failed", label, attempt);
            if(attempt == kAttempts) TAVO_LOG_E(UPDATE_TASK_WORKER_TAG, "%s update failed after all retries", label);
        }
    }
    sl_updater_free(updater);

    // Only success sets the install stage to 100; after a failure the stage and percentage stay
    // where the callback left them, and that is what the error tag shows.
    if(ok) {
        update_executor_task_set_progress(
            task, use_stack_image ? UpdateExecutorTaskStage917RadioInstall : UpdateExecutorTaskStage917Install, 100);
    }
    return ok;
}
