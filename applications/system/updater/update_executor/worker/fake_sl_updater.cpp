/*
 * A scripted fake of the SiWx917 boot-loader session: every run is recorded with its arguments,
 * takes the next script entry, and reports upload and install progress through the stored
 * callback. The shared state lives in one function-local static, which tests clear with
 * fake_sl_updater_reset.
 */
#include "fake_sl_updater.h"

struct SlUpdater {
    SlUpdaterProgressCallback callback;
    void* context;
};

FakeSlUpdater& fake_sl_updater() {
    static FakeSlUpdater state;
    return state;
}

void fake_sl_updater_reset() {
    // Assigning a default-built value empties the script and the calls and zeroes both counters.
    fake_sl_updater() = FakeSlUpdater();
}

SlUpdater* sl_updater_alloc(void) {
    // The allocated and freed counters let a test check that every session is freed.
    fake_sl_updater().allocated++;
    return new SlUpdater{nullptr, nullptr};
}

void sl_updater_free(SlUpdater* updater) {
    fake_sl_updater().freed++;
    delete updater;
}

void sl_updater_set_progress_callback(SlUpdater* updater, SlUpdaterProgressCallback callback, void* context) {
    updater->callback = callback;
    updater->context = context;
}

bool sl_updater_run(SlUpdater* updater, const char* firmware_path, bool is_stack_image,
                    uint8_t install_timeout_seconds, uint8_t baud_throttle) {
    FakeSlUpdater& fake = fake_sl_updater();
    // The call is recorded before the script is read, so failing runs are recorded too.
    fake.calls.push_back({firmware_path, is_stack_image, install_timeout_seconds, baud_throttle});
    FakeSlRun run;
    // An empty script leaves the default FakeSlRun, which succeeds.
    if(!fake.script.empty()) {
        run = fake.script.front();
        fake.script.pop_front();
    }
    bool upload_fails = !run.ok && run.fail_phase == SL_UPDATER_PROGRESS_PHASE_UPLOADING;
    // The callback is called without a null check, so one must be set before a run.
    updater->callback(SL_UPDATER_PROGRESS_PHASE_UPLOADING, upload_fails ? run.fail_percent : 100, updater->context);
    if(upload_fails) return false;
    // A run failing while awaiting the install still reports the upload at 100, then 0, then
    // fail_percent.
    updater->callback(SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL, 0, updater->context);
    updater->callback(SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL, run.ok ? 100 : run.fail_percent, updater->context);
    return run.ok;
}
