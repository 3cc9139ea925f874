#pragma once
// The update task: runs one update on its worker thread "UpdateWorker" and reports the stage, one
// overall percentage weighted by stage, and a status text (the stage's description, or after a
// failure a message chosen by the stage and percentage at which it failed).
#include "tavo/core/string.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The order is the order of work.
typedef enum : uint8_t {
    UpdateExecutorTaskStageProgress = 0, // in calls: same stage, new percentage
    UpdateExecutorTaskStageReadManifest = 1,
    UpdateExecutorTaskStageValidateDFUImage = 2,
    UpdateExecutorTaskStageFlashWrite = 3,
    UpdateExecutorTaskStageFlashValidate = 4,
    UpdateExecutorTaskStage917RadioWrite = 5,
    UpdateExecutorTaskStage917RadioInstall = 6,
    UpdateExecutorTaskStage917Write = 7,
    UpdateExecutorTaskStage917Install = 8,
    UpdateExecutorTaskStageResourcesFileCleanup = 9,
    UpdateExecutorTaskStageResourcesDirCleanup = 10,
    UpdateExecutorTaskStageResourcesFileUnpack = 11,
    UpdateExecutorTaskStageCompleted = 12,
    UpdateExecutorTaskStageError = 13,
    UpdateExecutorTaskStageMAX = 14,
} UpdateExecutorTaskStage;

typedef enum : uint8_t {
    UpdateExecutorTaskStageGroupMisc = 0,
    UpdateExecutorTaskStageGroupPrepare = 2,
    UpdateExecutorTaskStageGroupFirmware = 4,
    UpdateExecutorTaskStageGroup917Radio = 8,
    UpdateExecutorTaskStageGroup917 = 16,
    UpdateExecutorTaskStageGroupResources = 32,
} UpdateExecutorTaskStageGroup;

typedef struct {
    UpdateExecutorTaskStage stage;
    uint8_t overall_progress; // 0..100
    uint8_t stage_progress;
    TavoString* status;
    uint8_t groups; // UpdateExecutorTaskStageGroup bits
    uint32_t total_progress_points;
    uint32_t completed_stages_points;
} UpdateExecutorTaskState;

typedef struct UpdateExecutorTask UpdateExecutorTask;

// `status` is the task's own buffer, valid until the next report.
typedef void (*UpdateExecutorTaskProgressCallback)(const char* status, UpdateExecutorTaskStage stage,
                                                   uint8_t overall_progress, void* context);

// Opens the "storage" record; creates (does not start) the worker thread.
UpdateExecutorTask* update_executor_task_alloc(void);
// Joins the worker thread first.
void update_executor_task_free(UpdateExecutorTask* task);
void update_executor_task_set_progress_callback(UpdateExecutorTask* task, UpdateExecutorTaskProgressCallback callback,
                                                void* context);
void update_executor_task_start(UpdateExecutorTask* task);
bool update_executor_task_is_running(UpdateExecutorTask* task);
const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task);
// The one way to report. Stage 0 keeps the stage and sets a new percentage.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress);
// The manifest stage: hardware, pointer file, session switches, manifest, groups, files present.
bool update_executor_task_parse_manifest(UpdateExecutorTask* task);
// Reopens the task's file on `filename` for reading (existing files only).
bool update_executor_task_open_file(UpdateExecutorTask* task, const char* filename);

// The worker thread's body: 0 after a complete update, -1 after a failure.
int32_t update_executor_task_worker_general(void* context);

#ifdef __cplusplus
}
#endif
