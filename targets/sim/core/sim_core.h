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

} // namespace sim
