/*
 * Runs one firmware update on the worker thread and keeps a single progress state: stage, stage
 * percentage, chosen stage groups, weighted overall percentage and a status text. Every report
 * goes through update_executor_task_set_progress, which updates that state and calls the progress
 * callback with it. The manifest stage resets the state, picks the groups from the session
 * switches and the manifest's paths, and checks that each chosen file exists. An error is reported
 * by first setting a percentage within the failing stage and then the error stage, so the status
 * names the cause from the error table. When the thread stops with return code 0, the session file
 * is deleted and the device resets.
 */
#include "update_executor_task_i.h"

#include "tavo_hal_power.h"
#include "tavo_hal_version.h"
#include "toolbox/storage_record.h"
#include "toolbox/tar/tar_archive.h"

#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"

#include <stdlib.h>

namespace {

// Stack size passed to tavo_thread_alloc_ex for the worker thread.
constexpr uint32_t kWorkerStackSize = 5120;
// The session file is deleted and the log drained before the device resets.
constexpr uint32_t kResetDelayMs = 10;

// One row per stage: the group that must be chosen for the stage to count, and its share of the
// total.
struct UpdateTaskStageGroupMap {
    UpdateExecutorTaskStageGroup group;
    uint8_t weight;
};

// Weight of each stage in the overall percentage; indexed by stage. The SiWx917 stages are heavy
// because the UART transfer dominates an update's duration.
const UpdateTaskStageGroupMap update_task_stage_progress[UpdateExecutorTaskStageMAX] = {
    {UpdateExecutorTaskStageGroupMisc, 0},       {UpdateExecutorTaskStageGroupPrepare, 0},
    {UpdateExecutorTaskStageGroupFirmware, 15},  {UpdateExecutorTaskStageGroupFirmware, 5},
    {UpdateExecutorTaskStageGroupFirmware, 4},   {UpdateExecutorTaskStageGroup917Radio, 202},
    {UpdateExecutorTaskStageGroup917Radio, 52},  {UpdateExecutorTaskStageGroup917, 98},
    {UpdateExecutorTaskStageGroup917, 26},       {UpdateExecutorTaskStageGroupResources, 3},
    {UpdateExecutorTaskStageGroupResources, 4},  {UpdateExecutorTaskStageGroupResources, 18},
    {UpdateExecutorTaskStageGroupMisc, 1},       {UpdateExecutorTaskStageGroupMisc, 1},
};

// Status text for each stage, indexed by stage; set_progress reads it for every non-error stage
// other than 0.
const char* const update_task_stage_descr[UpdateExecutorTaskStageMAX] = {
    "...",
    "Loading update manifest",
    "Checking DFU file",
    "Writing flash",
    "Validating flash",
    "Writing 917 Radio FW",
    "Installing 917 Radio FW",
    "Writing 917 FW",
    "Installing 917 FW",
    "Cleaning up files",
    "Cleaning up folders",
    "Extracting resources",
    "Restarting...",
    "Error",
};

struct UpdateTaskErrorDetail {
    UpdateExecutorTaskStage stage;
    uint8_t percent_min;
    uint8_t percent_max;
    const char* descr;
};

// Searched in order; the first row whose stage matches and whose range holds the percentage wins.
const UpdateTaskErrorDetail update_task_error_detail[] = {
    {UpdateExecutorTaskStageReadManifest, 0, 13, "Wrong Updater HW"},
    {UpdateExecutorTaskStageReadManifest, 14, 20, "Manifest pointer error"},
    {UpdateExecutorTaskStageReadManifest, 21, 30, "Manifest load error"},
    {UpdateExecutorTaskStageReadManifest, 31, 40, "Wrong package version"},
    {UpdateExecutorTaskStageReadManifest, 41, 50, "HW Target mismatch"},
    {UpdateExecutorTaskStageReadManifest, 51, 60, "No DFU file"},
    {UpdateExecutorTaskStageReadManifest, 61, 80, "No Radio file"},
    {UpdateExecutorTaskStage917Write, 0, 100, "917 FW write: error"},
    {UpdateExecutorTaskStage917Install, 0, 10, "917 FW write: error"},
    {UpdateExecutorTaskStage917RadioWrite, 11, 100, "Stack install: wait failed"},
    {UpdateExecutorTaskStage917RadioInstall, 0, 10, "Failed to start C2"},
    {UpdateExecutorTaskStageValidateDFUImage, 0, 1, "Failed to open DFU file"},
    {UpdateExecutorTaskStageValidateDFUImage, 1, 97, "DFU file read error"},
    {UpdateExecutorTaskStageValidateDFUImage, 98, 100, "DFU file CRC mismatch"},
    {UpdateExecutorTaskStageFlashWrite, 0, 100, "Flash write error"},
    {UpdateExecutorTaskStageFlashValidate, 0, 100, "Flash compare error"},
    {UpdateExecutorTaskStageResourcesFileCleanup, 0, 100, "SD I/O error"},
    {UpdateExecutorTaskStageResourcesDirCleanup, 0, 100, "SD I/O error"},
    {UpdateExecutorTaskStageResourcesFileUnpack, 0, 100, "SD I/O error"},
};

// Percentages reported in the manifest stage just before giving up, so that the error table names
// the cause: each lies in the range of its row.
enum ManifestStagePercent : uint8_t {
    ManifestPercentHardware = 13,
    ManifestPercentPointer = 20,
    ManifestPercentLoad = 30,
    ManifestPercentVersion = 40,
    ManifestPercentTarget = 50,
    ManifestPercentDfu = 60,
    ManifestPercent917 = 70,
    ManifestPercentRadio = 80,
    // No row names a missing resources archive; a percentage outside every row reads "Unknown error"
    // rather than blaming the radio file.
    ManifestPercentResources = 90,
};

// Covers Error only in practice, since set_progress refuses MAX and above.
bool is_error_stage(UpdateExecutorTaskStage stage) {
    return stage >= UpdateExecutorTaskStageError;
}

// Example: stage 2 at percent 1 matches both the first and second DFU rows, so the first row gives
// "Failed to open DFU file". A stage with no matching row gives "Unknown error".
const char* update_task_error_text(UpdateExecutorTaskStage stage, uint8_t percent) {
    for(const UpdateTaskErrorDetail& row : update_task_error_detail) {
        if(row.stage == stage && row.percent_min <= percent && percent <= row.percent_max) return row.descr;
    }
    return "Unknown error";
}

// Sums the weights of all stages before the current one whose group is chosen. The Misc group is
// 0, so its rows never count, whatever the groups.
void update_task_calc_completed_stages(UpdateExecutorTask* task) {
    uint32_t points = 0;
    for(uint8_t stage = 0; stage < task->state.stage; stage++) {
        if(update_task_stage_progress[stage].group & task->state.groups) points += update_task_stage_progress[stage].weight;
    }
    task->state.completed_stages_points = points;
}

// A group is chosen only when the session asks for it and the manifest gives a non-empty path;
// Prepare is always set. The total is then the summed weight of every stage in the chosen groups.
void update_task_get_task_groups(UpdateExecutorTask* task) {
    struct Choice {
        bool wanted;
        UpdateManifestPath path;
        UpdateExecutorTaskStageGroup group;
    };
    const UpdaterSessionConfig& session = task->session_config;
    const Choice choices[] = {
        {session.do_update_u5_firmware, UpdateManifestPathDfu, UpdateExecutorTaskStageGroupFirmware},
        {session.do_update_917_firmware, UpdateManifestPath917, UpdateExecutorTaskStageGroup917},
        {session.do_update_917_radio_stack, UpdateManifestPath917Radio, UpdateExecutorTaskStageGroup917Radio},
        {session.do_update_resources, UpdateManifestPathResources, UpdateExecutorTaskStageGroupResources},
    };
    uint8_t groups = UpdateExecutorTaskStageGroupPrepare;
    for(const Choice& choice : choices) {
        if(choice.wanted && *update_executor_task_get_path(task, choice.path)) groups |= choice.group;
    }
    task->state.groups = groups;

    uint32_t total = 0;
    for(const UpdateTaskStageGroupMap& row : update_task_stage_progress) {
        if(row.group & groups) total += row.weight;
    }
    task->state.total_progress_points = total;
}

// Only sets the percentage and returns false, so callers can return it directly; the message is
// picked later from this percentage when an error stage is reported.
bool update_task_fail_manifest(UpdateExecutorTask* task, ManifestStagePercent percent) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percent);
    return false;
}

// Acts only when the thread stops with return code 0; after a failure the device is not reset.
void update_task_worker_thread_cb(TavoThread* thread, TavoThreadState state, void* context) {
    (void)context;
    if(state != TavoThreadStateStopped || tavo_thread_get_return_code(thread) != 0) return;
    updater_session_config_delete();
    tavo_delay_ms(kResetDelayMs);
    tavo_hal_power_reset();
}

// Adapts the tar extraction delay hook to the kernel delay.
void update_task_tar_delay(uint32_t ms) {
    tavo_delay_ms(ms);
}

} // namespace

UpdateExecutorTask* update_executor_task_alloc(void) {
    // calloc leaves the stage at 0, the groups and points at 0 and the callback null until set.
    UpdateExecutorTask* task = static_cast<UpdateExecutorTask*>(calloc(1, sizeof(UpdateExecutorTask)));
    task->state.status = tavo_string_alloc();
    task->config = update_config_alloc();
    task->storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
    task->file = storage_file_alloc(task->storage);
    // Extraction retries a busy target a few times; the waits between them need the kernel.
    tar_archive_set_delay_hook(update_task_tar_delay);

    // The thread is created with the task as its argument but not started;
    // update_executor_task_start starts it.
    task->thread = tavo_thread_alloc_ex("UpdateWorker", kWorkerStackSize, update_executor_task_worker_general, task);
    tavo_thread_set_priority(task->thread, TavoThreadPriorityNormal);
    tavo_thread_set_state_callback(task->thread, update_task_worker_thread_cb);
    tavo_thread_set_state_context(task->thread, task);
    return task;
}

void update_executor_task_free(UpdateExecutorTask* task) {
    tavo_check(task);
    // The join comes first, so the worker is done with the file, config and status before they are
    // freed.
    tavo_thread_join(task->thread);
    tavo_thread_free(task->thread);
    storage_file_free(task->file);
    update_config_free(task->config);
    tavo_record_close(RECORD_STORAGE);
    tavo_string_free(task->state.status);
    free(task);
}

void update_executor_task_set_progress_callback(UpdateExecutorTask* task, UpdateExecutorTaskProgressCallback callback,
                                                void* context) {
    tavo_check(task);
    task->status_change_callback = callback;
    task->status_change_callback_context = context;
}

void update_executor_task_start(UpdateExecutorTask* task) {
    tavo_check(task);
    // Starting a thread that is already running fails this check.
    tavo_check(tavo_thread_get_state(task->thread) != TavoThreadStateRunning);
    tavo_thread_start(task->thread);
}

bool update_executor_task_is_running(UpdateExecutorTask* task) {
    tavo_check(task);
    return tavo_thread_get_state(task->thread) == TavoThreadStateRunning;
}

const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task) {
    tavo_check(task);
    return &task->state;
}

// Stage 0 only changes stage_progress. A normal stage sets the description, a first error sets the
// error text, and either becomes the current stage.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress) {
    tavo_check(task);
    tavo_check(stage < UpdateExecutorTaskStageMAX);
    UpdateExecutorTaskState* state = &task->state;

    if(stage == UpdateExecutorTaskStageProgress) {
        state->stage_progress = progress;
    } else {
        TAVO_LOG_I(UPDATE_EXECUTOR_TASK_TAG, "Stage %d, progress %d", stage, progress);
        if(is_error_stage(stage)) {
            // The first failure is the one the user needs to see.
            if(is_error_stage(state->stage)) return;
            // The text uses the stage and percentage still current before the error. Example: a
            // failed hardware check leaves ReadManifest at 13, giving "Wrong Updater HW" and
            // "#[1-13]".
            tavo_string_printf(state->status, "%s\n#[%d-%d]", update_task_error_text(state->stage, state->stage_progress),
                               state->stage, state->stage_progress);
        } else {
            tavo_string_set_str(state->status, update_task_stage_descr[stage]);
        }
        state->stage = stage;
        // Completed points are recomputed only on entering a working stage; Completed and Error
        // keep the last value.
        if(stage >= UpdateExecutorTaskStageReadManifest && stage <= UpdateExecutorTaskStageResourcesFileUnpack) {
            update_task_calc_completed_stages(task);
        }
        // An error keeps the percentage at which the previous stage failed, so the numbers in the
        // status stay visible in the state.
        if(stage <= UpdateExecutorTaskStageCompleted) state->stage_progress = progress;
    }

    // A total of 0, as during the manifest stage before groups are known, shows 1 percent.
    if(state->total_progress_points == 0) {
        state->overall_progress = 1;
    } else if(stage < UpdateExecutorTaskStageCompleted) {
        // Example: with Prepare and Firmware chosen the total is 15+5+4=24; FlashWrite at 50 gives
        // 15 + 50*5/100 = 17 points, and 17*100/24 = 70 percent.
        uint32_t points = state->completed_stages_points +
                          (uint32_t)progress * update_task_stage_progress[state->stage].weight / 100;
        uint32_t overall = points * 100 / state->total_progress_points;
        state->overall_progress = (uint8_t)(overall > 100 ? 100 : overall);
    }

    if(stage != UpdateExecutorTaskStageProgress) {
        TAVO_LOG_D(UPDATE_EXECUTOR_TASK_TAG, "Overall progress %u%%", (unsigned)state->overall_progress);
    }
    if(task->status_change_callback) {
        task->status_change_callback(tavo_string_get_cstr(state->status), state->stage, state->overall_progress,
                                     task->status_change_callback_context);
    }
}

bool update_executor_task_parse_manifest(UpdateExecutorTask* task) {
    tavo_check(task);
    UpdateExecutorTaskState* state = &task->state;
    // The progress fields are reset so groups and points from an earlier parse are not counted.
    state->stage_progress = 0;
    state->overall_progress = 0;
    state->total_progress_points = 0;
    state->completed_stages_points = 0;
    state->groups = 0;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
    // The hardware percentage is set before the check, so a failed check leaves 13 for the error
    // text.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, ManifestPercentHardware);

    if(!tavo_hal_version_check_target_match()) return false;

    TavoString* manifest_path = tavo_string_alloc();
    // On failure the path string is freed before reporting 20, which reads "Manifest pointer
    // error".
    bool pointer_ok = update_config_read_pointer_file(task->storage, manifest_path);
    if(!pointer_ok) {
        tavo_string_free(manifest_path);
        return update_task_fail_manifest(task, ManifestPercentPointer);
    }
    // The session switches are loaded only after the pointer file was read;
    // update_task_get_task_groups needs them.
    updater_session_config_load(&task->session_config);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, ManifestPercentPointer);

    UpdateConfigValidation result = update_config_load(task->config, tavo_string_get_cstr(manifest_path));
    tavo_string_free(manifest_path);
    // An outdated manifest reports 40, a target mismatch 50, and any other failure 30.
    switch(result) {
    case UpdateConfigValidationOK:
        break;
    case UpdateConfigValidationOutdatedManifestVersion:
        return update_task_fail_manifest(task, ManifestPercentVersion);
    case UpdateConfigValidationTargetMismatch:
        return update_task_fail_manifest(task, ManifestPercentTarget);
    default:
        return update_task_fail_manifest(task, ManifestPercentLoad);
    }
    // A load that reports OK but gives no manifest is treated as a load error.
    if(!update_config_get_manifest(task->config)) return update_task_fail_manifest(task, ManifestPercentLoad);

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 50);
    // Groups and the total are known from here on, so the overall percentage starts to move.
    update_task_get_task_groups(task);

    struct Needed {
        UpdateExecutorTaskStageGroup group;
        UpdateManifestPath path;
        ManifestStagePercent percent;
    };
    const Needed needed[] = {
        {UpdateExecutorTaskStageGroupFirmware, UpdateManifestPathDfu, ManifestPercentDfu},
        {UpdateExecutorTaskStageGroup917, UpdateManifestPath917, ManifestPercent917},
        {UpdateExecutorTaskStageGroup917Radio, UpdateManifestPath917Radio, ManifestPercentRadio},
        {UpdateExecutorTaskStageGroupResources, UpdateManifestPathResources, ManifestPercentResources},
    };
    // Files are checked only for chosen groups, in order; the first missing one ends the stage
    // with its own percentage, for example 60 for the DFU file.
    for(const Needed& item : needed) {
        // The last check reports 80 like the one before it; its own failure percentage is set below.
        uint8_t before = item.percent == ManifestPercentResources ? (uint8_t)ManifestPercentRadio : (uint8_t)item.percent;
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, before);
        if(update_executor_task_has_group(task, item.group) &&
           !storage_file_exists(task->storage, update_executor_task_get_path(task, item.path))) {
            TAVO_LOG_E(UPDATE_EXECUTOR_TASK_TAG, "Missing file: %s", update_executor_task_get_path(task, item.path));
            return update_task_fail_manifest(task, item.percent);
        }
    }
    // 100 marks the manifest stage as passed before returning true.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
    return true;
}

bool update_executor_task_open_file(UpdateExecutorTask* task, const char* filename) {
    tavo_check(task && filename);
    // Any file left open on the shared handle is closed first, so one handle serves every stage.
    if(storage_file_is_open(task->file)) storage_file_close(task->file);
    TAVO_LOG_I(UPDATE_EXECUTOR_TASK_TAG, "Opening file: %s", filename);
    return storage_file_open(task->file, filename, FSAM_READ, FSOM_OPEN_EXISTING);
}

const char* update_executor_task_get_path(UpdateExecutorTask* task, UpdateManifestPath kind) {
    const TavoString* path = updater_manifest_get_path(update_config_get_manifest(task->config), kind);
    // An empty string stands for no path, which update_task_get_task_groups reads as nothing to
    // update.
    return path ? tavo_string_get_cstr(path) : "";
}

bool update_executor_task_has_group(const UpdateExecutorTask* task, UpdateExecutorTaskStageGroup group) {
    // True when any bit of `group` is among the chosen groups.
    return (task->state.groups & group) != 0;
}
