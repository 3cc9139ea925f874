#pragma once
// The executor's scenes: Install (progress bar, percentage and current step), Success ("Restarting
// device..." with a spinner, held for 1.5 s before the reset) and Fail (the error and its
// stage-percent tag). Each builds its widgets on both displays on enter and frees them on exit; the
// executor refreshes the current one with custom event 0 after every report.
#include "scene_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    UpdateExecutorSceneIdInstall = 0,
    UpdateExecutorSceneIdSuccess = 1,
    UpdateExecutorSceneIdFail = 2,
    UpdateExecutorSceneIdsCount = 3,
} UpdateExecutorSceneId;

#define UPDATE_EXECUTOR_ASSETS "/ext/apps_assets/updater"
#define UPDATE_EXECUTOR_INSTALL_BACK_IMAGE UPDATE_EXECUTOR_ASSETS "/images/install_back_12x12.bin"
#define UPDATE_EXECUTOR_FAIL_BACK_IMAGE UPDATE_EXECUTOR_ASSETS "/images/fail_back_12x12.bin"
#define UPDATE_EXECUTOR_FAIL_FRONT_IMAGE UPDATE_EXECUTOR_ASSETS "/images/fail_front_8x8.bin"
#define UPDATE_EXECUTOR_SPINNER_BACK UPDATE_EXECUTOR_ASSETS "/animations/spinner_back_16x16.anim"
#define UPDATE_EXECUTOR_SPINNER_FRONT UPDATE_EXECUTOR_ASSETS "/animations/spinner_front_8x8.anim"

// Held on the Success scene before the task resets the device.
#define UPDATE_EXECUTOR_SUCCESS_HOLD_MS 1500U

extern const Scene update_executor_scene_install;
extern const Scene update_executor_scene_success;
extern const Scene update_executor_scene_fail;
// Indexed by UpdateExecutorSceneId.
extern const SceneArray update_executor_scenes[UpdateExecutorSceneIdsCount];

#ifdef __cplusplus
}
#endif
