#pragma once
// The update task's record, shared by the task and its stage workers.
#include "update_executor_task.h"

#include "storage.h"
#include "tavo/core/thread.h"
#include "toolbox/update_lib/update_manifest.h"
#include "toolbox/update_lib/updater_session.h"

#define UPDATE_EXECUTOR_TASK_TAG "UpdExecWorker"
#define UPDATE_TASK_WORKER_TAG "UpdExecTask"

struct UpdateExecutorTask {
    UpdateExecutorTaskState state;
    UpdateConfig* config;
    UpdaterSessionConfig session_config;
    TavoThread* thread;
    Storage* storage;
    File* file;
    UpdateExecutorTaskProgressCallback status_change_callback;
    void* status_change_callback_context;
};

// A manifest path of the loaded configuration (empty when the package has no such part).
const char* update_executor_task_get_path(UpdateExecutorTask* task, UpdateManifestPath kind);
bool update_executor_task_has_group(const UpdateExecutorTask* task, UpdateExecutorTaskStageGroup group);

// The stage workers, each reporting through update_executor_task_set_progress.
bool update_task_write_dfu(UpdateExecutorTask* task);
bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image);
bool update_task_handle_resources(UpdateExecutorTask* task);
void update_task_cleanup_resources(UpdateExecutorTask* task);
