/*
 * Runs one test body as the Test thread of a fresh simulated kernel run, next to an Init thread
 * that runs the scrubber, with the core log captured into the returned CoreRun.
 */
#include "kernel_fixture.h"
#include "log_capture.h"

#include "tavo/core/log.h"
#include "tavo/core/thread.h"
#include "tavo/tavo.h"

#include <FreeRTOS.h>
#include <task.h>

#include <cstdlib>
#include <unistd.h>

namespace {

struct Body {
    const std::function<void()>* fn;
};

// Ending the scheduler once the body returns is what ends the simulated run.
int32_t test_body(void* context) {
    (*static_cast<Body*>(context)->fn)();
    vTaskEndScheduler();
    return 0;
}

int32_t scrubber_body(void*) {
    tavo_background();
}

} // namespace

CoreRun core_run(const std::function<void()>& body, const std::function<void()>& before, uint64_t time_limit_ns) {
    CoreRun run;
    Body b{&body};
    run.result = rtos_sim_run(
        [&] {
            // The core is initialised first, and the capture handler is added before `before` so
            // anything it logs is kept.
            tavo_init();
            tavo_log_add_handler(log_capture(&run.log));
            if(before) before();
            TavoThread* scrubber = tavo_thread_alloc_ex("Init", 4096, scrubber_body, nullptr);
            tavo_thread_set_priority(scrubber, TavoThreadPriorityInit);
            tavo_thread_start(scrubber);
            TavoThread* test = tavo_thread_alloc_ex("Test", 16384, test_body, &b);
            tavo_thread_start(test);
        },
        time_limit_ns);
    // The string dies with this call; later runs must not write into it.
    tavo_log_remove_handler(log_capture(&run.log));
    return run;
}

void core_run_and_exit(const std::function<void()>& body, const std::function<void()>& before) {
    CoreRun run = core_run(body, before);
    // _exit skips the stdio flush, so buffered output is flushed first.
    std::fflush(nullptr);
    _exit(run.result.exit_code);
}
