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
// When the earliest device event is due; UINT64_MAX when none is (a CPU that runs the image as
// instructions executes up to here before the models move on).
uint64_t next_event_ns();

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
constexpr int kExceptionNMI = 2;
constexpr int kExceptionHardFault = 3;
constexpr int kExceptionMemManage = 4;
constexpr int kExceptionBusFault = 5;
constexpr int kExceptionUsageFault = 6;
constexpr int kExceptionSVCall = 11;
constexpr int kExceptionDebugMonitor = 12;
constexpr int kExceptionPendSV = 14;
constexpr int kExceptionSysTick = 15;
constexpr int kIrqCount = 160; // device lines 0..159 (the STM32U5 uses 0..126)
// System exceptions: handler, pending bit, priority. NMI (fixed priority -2) and HardFault (-1) are
// always enabled; MemManage, BusFault and UsageFault (priority 0..15) only while their enable bit in
// SHCSR is set (set_shcsr), otherwise they escalate to HardFault; SVCall, DebugMonitor, PendSV and
// SysTick (0..15) are always enabled. Faults are raised with raise_fault(), not pended; NMI may be pended.
void exception_set_handler(int exception, IrqHandler handler);
IrqHandler exception_get_handler(int exception);
void exception_set_pending(int exception);
void exception_set_priority(int exception, uint8_t priority); // ignored for NMI and HardFault
int exception_get_priority(int exception);                     // -2 NMI, -1 HardFault, else 0..15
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

// ---- simulated ARM register file ------------------------------------------------------------------
// The contexts run host code, so the core keeps an ARM register file per context for what the image
// and a debugger would see of it: a test sets the values of the context it faults, the fault records
// them as the exception frame, and the crash routine reports them.
struct CoreRegisters {
    uint32_t r[13] = {};        // r0..r12
    uint32_t sp = 0;            // the boot context starts on the main stack at kMainStackTop
    uint32_t lr = 0xFFFFFFFF;   // reset value
    uint32_t pc = 0;
    uint32_t xpsr = 0x01000000; // Thumb; the exception number in the low bits while in a handler
    bool operator==(const CoreRegisters&) const = default;
};
constexpr uint32_t kMainStackTop = 0x20270000; // _estack: the image runs from RAM
constexpr uint32_t kImageBase = 0x20000000;    // where the image's code addresses start
// The register file of the context on the core (thread mode or the one a handler interrupted).
CoreRegisters& registers();
CoreRegisters& context_registers(Context* context);
// A host code address as the image address a report shows: kImageBase plus its offset in the
// executable, Thumb bit set (deterministic from run to run; `addr2line -e <program> <address -
// kImageBase - 1>` finds the source line).
uint32_t code_address(const void* host_address);
// What the crash routine reports as the failing context: inside a handler of a raised fault, the
// frame recorded when the fault was raised; otherwise the running register file with lr and pc at
// `crash_site` (the return address into the failing code). Kept as crash_frame() until reset().
CoreRegisters record_crash_frame(const void* crash_site, bool* from_fault);
const CoreRegisters& crash_frame();

// ---- faults (SCB fault status) -------------------------------------------------------------------
// The processor's fault status registers, as the SCB model shows them (write one to clear).
struct FaultStatus {
    uint32_t cfsr = 0;  // MMFSR bits 0-7, BFSR 8-15, UFSR 16-31
    uint32_t hfsr = 0;
    uint32_t mmfar = 0;
    uint32_t bfar = 0;
};
constexpr uint32_t kHfsrVectTbl = 1u << 1;
constexpr uint32_t kHfsrForced = 1u << 30;
constexpr uint32_t kCfsrMmarValid = 1u << 7;
constexpr uint32_t kCfsrBfarValid = 1u << 15;
constexpr uint32_t kShcsrMemFaultEna = 1u << 16;
constexpr uint32_t kShcsrBusFaultEna = 1u << 17;
constexpr uint32_t kShcsrUsgFaultEna = 1u << 18;
FaultStatus& fault_status();
uint32_t get_shcsr();
void set_shcsr(uint32_t value); // the enable bits of MemManage, BusFault and UsageFault count
// A synchronous fault of the running code, taken at once the way the processor takes it:
// `exception` is kExceptionMemManage, kExceptionBusFault or kExceptionUsageFault with `status` its
// CFSR bits (only that fault's field; with MMARVALID or BFARVALID, `address` goes to MMFAR or BFAR),
// or kExceptionHardFault with `status` its HFSR bits. The register file of the running context is
// recorded as the exception frame. A MemManage, BusFault or UsageFault that is disabled, or whose
// priority does not preempt the execution priority (PRIMASK counts), escalates to HardFault with
// HFSR.FORCED. A HardFault that cannot preempt (inside HardFault or NMI) locks the core up: the run
// halts with kLockupExitCode, the code of a crash (a line on standard error tells the two apart).
// Returns when the handler returns.
constexpr int kLockupExitCode = 2;
void raise_fault(int exception, uint32_t status, uint32_t address = 0);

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

// The entry points the image calls (tavo_sim_*) are declared in the image-simulator boundary.
#include "tavo_sim.h"
