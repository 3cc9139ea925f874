// Kernel-level test fixture: resets, boots, runs, reports.
#include "rtos_sim.h"

#include "FreeRTOS.h"
#include "task.h"

void vQueueResetState();
void vTimerResetState();

void rtos_sim_reset() {
    bool trace = sim::trace_enabled();
    sim::reset(); // ends the task contexts first: nothing may touch kernel records while they go
    sim::trace_enable(trace);
    vTaskResetState();
    vQueueResetState();
    vTimerResetState();
    vPortResetState();
}

sim::RunResult rtos_sim_run(const std::function<void()>& setup, uint64_t time_limit_ns) {
    rtos_sim_reset();
    sim::set_time_limit(time_limit_ns);
    return sim::run([&setup] {
        setup();
        vTaskStartScheduler();
    });
}
