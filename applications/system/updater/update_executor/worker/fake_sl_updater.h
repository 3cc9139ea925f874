#pragma once
// A scripted SiWx917 boot-loader session for the worker tests: each run follows the next script
// entry (success when none is left) and is recorded.
#include "sl_updater.h"

#include <deque>
#include <string>
#include <vector>

struct FakeSlRun {
    bool ok = true;
    // Where a failing run gives up: in the upload, or while awaiting the install result.
    SlUpdaterProgressPhase fail_phase = SL_UPDATER_PROGRESS_PHASE_UPLOADING;
    uint8_t fail_percent = 50;
};

struct FakeSlCall {
    std::string path;
    bool is_stack_image;
    uint8_t install_timeout_seconds;
    uint8_t baud_throttle;
};

struct FakeSlUpdater {
    std::deque<FakeSlRun> script;
    std::vector<FakeSlCall> calls;
    int allocated = 0;
    int freed = 0;
};

// The state of the fake; cleared by fake_sl_updater_reset.
FakeSlUpdater& fake_sl_updater();
void fake_sl_updater_reset();
