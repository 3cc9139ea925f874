// The kernel test harness on the sim port: the virtual core's run, clock and NVIC.
#include "rtos_test_port.h"

#include "rtos_sim.h"

namespace {

// Maps the virtual core's stop reasons onto the harness's own; any reason without a case here,
// including ones added to sim::StopReason later, comes back as Other.
RtosTestStop stop_of(sim::StopReason reason) {
    switch(reason) {
    case sim::StopReason::Returned: return RtosTestStop::Returned;
    case sim::StopReason::Halted: return RtosTestStop::Halted;
    case sim::StopReason::TimeLimit: return RtosTestStop::TimeLimit;
    case sim::StopReason::Deadlock: return RtosTestStop::Deadlock;
    default: return RtosTestStop::Other;
    }
}

} // namespace

// rtos_sim_run resets the kernel, the port and the virtual core before setup runs, so every call
// starts from power-on state; the image's exit code is passed through unchanged.
RtosTestResult rtos_test_run(const std::function<void()>& setup, uint64_t time_limit_ns) {
    sim::RunResult r = rtos_sim_run(setup, time_limit_ns);
    return RtosTestResult{stop_of(r.reason), r.exit_code};
}

void rtos_test_halt(int exit_code) { sim::halt(exit_code); }
uint64_t rtos_test_now_ns() { return sim::now_ns(); }
void rtos_test_busy_ns(uint64_t ns) { sim::consume_ns(ns); }

// The line is enabled last, once its handler and priority are in place.
void rtos_test_irq_install(int line, uint8_t priority, RtosTestIrqHandler handler) {
    sim::nvic_set_handler(line, handler);
    sim::nvic_set_priority(line, priority);
    sim::nvic_enable(line);
}

void rtos_test_irq_set_priority(int line, uint8_t priority) { sim::nvic_set_priority(line, priority); }
void rtos_test_irq_pend(int line) { sim::nvic_set_pending(line); }
// The pend is an event on the virtual clock, so it fires exactly at at_ns of virtual time and
// needs no timer line of its own.
void rtos_test_irq_pend_at(uint64_t at_ns, int line) {
    sim::schedule_at(at_ns, [line] { sim::nvic_set_pending(line); });
}
void rtos_test_set_primask(uint32_t value) { sim::set_primask(value); }
uint32_t rtos_test_ipsr() { return sim::current_ipsr(); }
