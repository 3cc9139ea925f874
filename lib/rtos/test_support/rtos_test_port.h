#pragma once
// The run/stop harness of the kernel test cases: the only things a case needs from the port it runs
// on (the sim port's virtual core, or an emulated Cortex-M33). Cases use the kernel API and these.
//
//   RtosTestResult r = rtos_test_run([&] {
//       xTaskCreateStatic(body, "worker", 256, nullptr, 3, stack, &tcb); // like main(): create, install
//   });                                                                 // the scheduler starts after
//   EXPECT_EQ(r.reason, RtosTestStop::Returned);                        // a task called vTaskEndScheduler()
#include <functional>
#include <stdint.h>

enum class RtosTestStop {
    Returned,  // a task called vTaskEndScheduler()
    Halted,    // rtos_test_halt() or the crash report (a failed kernel assertion halts with 2)
    TimeLimit, // the run reached its time limit
    Deadlock,  // nothing could ever run again
    Other,
};

struct RtosTestResult {
    RtosTestStop reason;
    int exit_code;
};

inline constexpr uint64_t kRtosTestDefaultTimeLimitNs = 600ull * 1'000'000'000ull;

// A clean kernel for every run; `setup` runs before the scheduler starts.
RtosTestResult rtos_test_run(const std::function<void()>& setup, uint64_t time_limit_ns = kRtosTestDefaultTimeLimitNs);
[[noreturn]] void rtos_test_halt(int exit_code);

// Time since the run started, and time the running code keeps the core busy (no scheduling).
uint64_t rtos_test_now_ns();
void rtos_test_busy_ns(uint64_t ns);

// Device interrupt lines for the cases: handler, NVIC priority (0..15, lower is more urgent), pend.
using RtosTestIrqHandler = void (*)();
void rtos_test_irq_install(int line, uint8_t priority, RtosTestIrqHandler handler);
void rtos_test_irq_set_priority(int line, uint8_t priority);
void rtos_test_irq_pend(int line);
// The line is raised by the device at `at_ns` (while the core may sleep).
void rtos_test_irq_pend_at(uint64_t at_ns, int line);
// PRIMASK, and the exception being handled (0 in thread mode).
void rtos_test_set_primask(uint32_t value);
uint32_t rtos_test_ipsr();
