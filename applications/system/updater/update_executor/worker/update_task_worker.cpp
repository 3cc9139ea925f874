// The main sequence of an update, run by the worker thread "UpdateWorker".
#include "update_executor_task_i.h"

#include "tavo_hal_power.h"

#include "tavo/core/check.h"

int32_t update_executor_task_worker_general(void* context) {
    UpdateExecutorTask* task = static_cast<UpdateExecutorTask*>(context);
    tavo_check(task);

    // The manifest stage opens with its own report (ReadManifest, 0), after clearing the state; one
    // made here as well would only show and log the same stage twice.
    bool ok = update_executor_task_parse_manifest(task);
    // The radio stack goes before the application firmware that runs on it.
    if(ok && update_executor_task_has_group(task, UpdateExecutorTaskStageGroupFirmware)) ok = update_task_write_dfu(task);
    if(ok && update_executor_task_has_group(task, UpdateExecutorTaskStageGroup917Radio)) ok = update_task_write_917(task, true);
    if(ok && update_executor_task_has_group(task, UpdateExecutorTaskStageGroup917)) ok = update_task_write_917(task, false);
    if(ok && update_executor_task_has_group(task, UpdateExecutorTaskStageGroupResources)) {
        ok = update_task_handle_resources(task);
    }
    if(ok) update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);

    // After a failed co-processor update it runs whatever firmware it still holds.
    tavo_hal_power_reset_917(false);
    if(ok) return 0;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
    return -1;
}
