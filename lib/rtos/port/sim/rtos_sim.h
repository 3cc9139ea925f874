#pragma once
// Kernel-level test fixture on the sim port: a clean kernel and virtual core for every run.
//
//   sim::RunResult r = rtos_sim_run([] {
//       xTaskCreateStatic(body, "worker", 256, nullptr, 3, stack, &tcb); // create what the test needs
//   });
//   EXPECT_EQ(r.reason, sim::StopReason::Returned); // a task called vTaskEndScheduler()
//
// `setup` runs in the boot context (like main() before vTaskStartScheduler); the scheduler starts
// when it returns. The run ends when a task calls vTaskEndScheduler() (reason Returned), the image
// halts (Halted, with its code; a failed configASSERT without a hook halts with 2), or virtual time
// reaches `time_limit_ns` (TimeLimit). State stays inspectable (sim::now_ns(), the trace, the
// test's own variables) until the next rtos_sim_run() or rtos_sim_reset().
#include "sim_core.h"

#include <functional>

inline constexpr uint64_t kRtosSimDefaultTimeLimitNs = 600ull * 1'000'000'000ull;

sim::RunResult rtos_sim_run(const std::function<void()>& setup, uint64_t time_limit_ns = kRtosSimDefaultTimeLimitNs);
// Ends every task context and puts the kernel, the port and the virtual core back to power-on state
// (the trace switch is kept). rtos_sim_run() calls it first.
void rtos_sim_reset();
