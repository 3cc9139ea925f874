#pragma once
// The single-core virtual-time machine under the `sim` kernel port and the board models.
//
// Exactly one simulated execution context (a kernel task, or an interrupt handler nested on top of
// it) runs at a time. Control changes hands only at scheduling points. Time is a 64-bit nanosecond
// clock that moves only when the running code waits, or jumps to the next due event when nothing is
// ready. Everything here is host code: image code reaches it only through the kernel port, Reg32
// register proxies and mmio helpers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

constexpr uint64_t kCoreClockHz = 160'000'000; // DWT cycle counter rate

// ---- virtual time ------------------------------------------------------------------------------
uint64_t now_ns();
// The running code spends `ns` of virtual time (busy-wait, register poll, cycle-counter read).
// Due events and unmasked interrupts are taken on the way. Is a scheduling point.
void consume_ns(uint64_t ns);
// A scheduling point with no time spent: pending interrupts run, a requested switch happens.
void scheduling_point();

// ---- events of the device models ---------------------------------------------------------------
using EventId = uint64_t;
// Runs `fn` in the simulator's own context (not on a task, not as an interrupt) when virtual time
// reaches `at_ns`. Models use it for transfer completions, timers, chip behaviour. Same time: FIFO.
EventId schedule_at(uint64_t at_ns, std::function<void()> fn);
EventId schedule_in(uint64_t delay_ns, std::function<void()> fn);
void cancel(EventId id);

// ---- interrupt controller (NVIC model) ---------------------------------------------------------
// Device interrupt lines are STM32U5 IRQ numbers (0..125); exception numbers are irq + 16.
using IrqHandler = void (*)();
void nvic_set_handler(int irq, IrqHandler handler); // the vector table entry of the image
void nvic_set_pending(int irq);                      // a model raises its line
void nvic_clear_pending(int irq);
bool nvic_is_pending(int irq);
void nvic_enable(int irq);
void nvic_disable(int irq);
bool nvic_is_enabled(int irq);
void nvic_set_priority(int irq, uint8_t priority); // 0..15, lower is more urgent
uint8_t nvic_get_priority(int irq);
uint32_t current_ipsr(); // 0 in thread mode, else the exception number being handled

// ---- end of the run ----------------------------------------------------------------------------
// Halts the simulated core for good (crash report printed): the run ends with `exit_code`.
[[noreturn]] void halt(int exit_code);
// Requests a system reset: the image restarts from main with the backup domain kept.
[[noreturn]] void system_reset();

// ---- trace (Chrome trace-event JSON) ------------------------------------------------------------
void trace_event(const std::string& category, const std::string& name, char phase);

// ================================================================================================
// Below: additions for the kernel port, the board models and the simulator front end.
// ================================================================================================

// ---- runs ---------------------------------------------------------------------------------------
enum class StopReason {
    None,
    Returned,  // the boot function returned (for the kernel: vTaskEndScheduler, then main went on)
    Halted,    // halt(): crash report printed
    Reset,     // system_reset()
    TimeLimit, // virtual time reached the limit set by set_time_limit()
    Deadlock,  // nothing can run and no event is due: the simulated core would sleep forever
};
struct RunResult {
    StopReason reason = StopReason::None;
    int exit_code = 0; // halt() code; 0 otherwise
};
const char* stop_reason_name(StopReason reason);

// Runs `boot` as the reset context of the core (what main() is on the board) on a context of its own
// and returns, on the calling host thread, when the run stops. Only one run at a time.
RunResult run(std::function<void()> boot);
// Virtual time at which a run stops with StopReason::TimeLimit; 0 = no limit.
void set_time_limit(uint64_t at_ns);
// After a run: ends every execution context, clears the NVIC, the masks and SysTick; keeps time,
// device events and the trace (a system reset of the board keeps its clock and its models).
void reset_core();
// After a run: reset_core(), and time back to 0, no events, empty trace. Each test starts here.
void reset();
// True while a run is active (between run() start and its stop).
bool in_run();

// ---- execution contexts (used by the kernel port) -----------------------------------------------
// An execution context runs simulated thread-mode code on a stack of its own (1 MiB) when it holds
// the core. All contexts of a run share the host thread that called run(): a switch swaps stacks.
struct Context;
// Creates a context that starts `body` when it first gets the core.
// `body` of a context other than the boot context must never return.
Context* context_create(const std::string& name, std::function<void()> body);
// Ends a context: it never runs again. Its stack goes at once when it is waiting, or as soon as it
// gives the core away when it is the running one (nothing on that stack is destroyed).
void context_destroy(Context* context);
Context* running_context();
const std::string& context_name(const Context* context);
// The context thread mode resumes at the next exception return (what PendSV does to PSP).
void set_thread_context(Context* context);

// ---- processor state ----------------------------------------------------------------------------
constexpr int kExceptionSVCall = 11;
constexpr int kExceptionPendSV = 14;
constexpr int kExceptionSysTick = 15;
constexpr int kIrqCount = 160; // device lines 0..159 (the STM32U5 uses 0..126)
// System exceptions (11, 14, 15): handler, pending bit, priority 0..15. Always enabled.
void exception_set_handler(int exception, IrqHandler handler);
IrqHandler exception_get_handler(int exception);
void exception_set_pending(int exception);
void exception_set_priority(int exception, uint8_t priority);
// A readable name for the trace ("SysTick", "IRQ 78" unless named).
void exception_set_name(int exception, const std::string& name);

// PRIMASK: 1 masks every configurable interrupt. BASEPRI: register value (priority << 4); 0 = off.
// Lowering a mask is a scheduling point.
uint32_t get_primask();
void set_primask(uint32_t value);
uint32_t get_basepri();
void set_basepri(uint32_t value);
// WFI: sleeps (time jumps to the next due event) until an interrupt that the active priority and
// BASEPRI allow is pending; takes it unless PRIMASK is set.
void wait_for_interrupt();

// ---- SysTick model --------------------------------------------------------------------------------
// Pends exception 15 every `period_ns`, the first time one period from now.
void systick_start(uint64_t period_ns);
void systick_stop();
bool systick_running();

// ---- DWT cycle counter at kCoreClockHz ----------------------------------------------------------
constexpr uint64_t kCycleCounterReadNs = 100; // what one read of the counter costs in virtual time
// Reads the counter: spends kCycleCounterReadNs (so polling loops advance time); a scheduling point.
uint32_t cycle_counter();
// The counter value now, without spending time (for run-time statistics and models).
uint32_t cycle_counter_peek();
void cycle_counter_write(uint32_t value);
// The counter counts at the core clock: kCoreClockHz after reset_core(); the board sets its SYSCLK
// here whenever the clock tree changes it (4 MHz before the image sets the clocks up). The count
// goes on from its current value at the new rate.
void set_cycle_counter_hz(uint64_t hz);
uint64_t cycle_counter_hz();

// ---- wall-clock pacing ----------------------------------------------------------------------------
// On: virtual time does not run ahead of wall time (measured from the moment it is switched on), for
// a person watching a run. Off (default): time jumps as fast as the host allows.
void set_realtime(bool on);

// ---- trace records ------------------------------------------------------------------------------
// Recorded while enabled: context switches (category "task", 'B' when a context gets the core, 'E'
// when it gives it away), exceptions (category "irq", 'B'/'E' around the handler) and whatever
// trace_event() adds. Two runs of one scenario give identical records.
struct TraceRecord {
    uint64_t ts_ns;
    std::string category;
    std::string name;
    char phase;
    bool operator==(const TraceRecord&) const = default;
};
void trace_enable(bool on);
bool trace_enabled();
const std::vector<TraceRecord>& trace_records();
void trace_clear();

} // namespace sim

// Entry points for image code that may not include this header (hardware layer intrinsics).
extern "C" {
uint32_t tavo_sim_cycle_counter(void);
void tavo_sim_consume_ns(uint64_t ns);
void tavo_sim_scheduling_point(void);
void tavo_sim_wait_for_interrupt(void);
uint32_t tavo_sim_get_primask(void);
void tavo_sim_set_primask(uint32_t value);
uint32_t tavo_sim_get_basepri(void);
void tavo_sim_set_basepri(uint32_t value);
uint32_t tavo_sim_get_ipsr(void);
__attribute__((noreturn)) void tavo_sim_halt(int exit_code);
__attribute__((noreturn)) void tavo_sim_system_reset(void);
}
