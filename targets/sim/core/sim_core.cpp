// The virtual single-core machine: execution contexts on their own stacks, all on the host thread
// that called run() and switched only at scheduling points, a virtual nanosecond clock, the
// device-event queue, the NVIC model with PRIMASK/BASEPRI, SysTick and the DWT cycle counter.
//
// One host thread runs every context, so the simulator state needs no locks: exactly one context
// runs at a time, as on the real core.
#include "sim_core.h"

#include "fiber.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <unordered_map>

// Start of the program's image (GNU linker): code addresses are reported relative to it.
extern "C" char __executable_start;

namespace sim {

struct Context {
    std::string name;
    std::function<void()> body;
    Fiber fiber;
    bool is_boot = false;
    bool ended = false; // destroyed: never runs again; its stack is released once it is switched out
    CoreRegisters regs;
};

namespace {

constexpr int kExceptionCount = 16 + kIrqCount;
constexpr int kThreadModePriority = 256; // below every configurable priority
constexpr int kNmiPriority = -2;
constexpr int kHardFaultPriority = -1;

struct ExceptionState {
    IrqHandler handler = nullptr;
    bool pending = false;
    bool enabled = false;
    int priority = 0; // NMI and HardFault are above every configurable priority
    std::string name;
};

// A raised fault's handler, and the register file of the code it interrupted.
struct FaultFrame {
    size_t depth; // m.active.size() while its handler runs
    CoreRegisters regs;
};

struct Machine {
    uint64_t now_ns = 0;
    uint64_t time_limit_ns = 0;
    // Due events, ordered by (time, id): ids grow, so equal times run first-in first-out.
    std::map<std::pair<uint64_t, EventId>, std::function<void()>> events;
    std::unordered_map<EventId, uint64_t> event_times;
    EventId next_event_id = 1;
    bool in_event = false;

    ExceptionState exceptions[kExceptionCount];
    int takeable_candidates = 0; // pending and enabled exceptions: the fast path skips the scan at 0
    std::vector<int> active;     // exception numbers being handled, innermost last
    uint32_t primask = 0;
    uint32_t basepri = 0;

    FaultStatus fault;
    uint32_t shcsr = 0;
    std::vector<FaultFrame> fault_frames; // innermost last
    CoreRegisters crash_frame;

    uint64_t systick_period_ns = 0;
    EventId systick_event = 0;
    // The cycle count is cycle_anchor + (now - cycle_anchor_ns) * cycle_hz / 1e9, minus cycle_base.
    uint64_t cycle_hz = kCoreClockHz;
    uint64_t cycle_anchor_ns = 0;
    uint64_t cycle_anchor = 0;
    uint64_t cycle_base = 0; // subtracted from the cycle count derived from time

    bool realtime = false;
    std::chrono::steady_clock::time_point realtime_wall_start;
    uint64_t realtime_virtual_start = 0;

    bool trace_on = false;
    std::vector<TraceRecord> trace;

    std::vector<Context*> contexts;
    Context* running = nullptr;
    Context* thread_context = nullptr;
};

Machine m;

constexpr size_t kContextStackBytes = 1u << 20;

// The host side of a run: run() switches from the caller's stack into the boot context and is
// switched back to when the run stops.
Fiber host_fiber;
bool run_active = false;
RunResult run_result;

// The context on the core; nullptr outside a run (then the caller is plain host code).
Context* this_context = nullptr;

void trace_add(const char* category, const std::string& name, char phase) {
    m.trace.push_back(TraceRecord{m.now_ns, category, name, phase});
}

std::string exception_label(int exception) {
    const ExceptionState& e = m.exceptions[exception];
    if(!e.name.empty()) return e.name;
    switch(exception) {
    case kExceptionNMI: return "NMI";
    case kExceptionHardFault: return "HardFault";
    case kExceptionMemManage: return "MemManage";
    case kExceptionBusFault: return "BusFault";
    case kExceptionUsageFault: return "UsageFault";
    case kExceptionSVCall: return "SVCall";
    case kExceptionDebugMonitor: return "DebugMonitor";
    case kExceptionPendSV: return "PendSV";
    case kExceptionSysTick: return "SysTick";
    default: return exception >= 16 ? "IRQ " + std::to_string(exception - 16) : std::to_string(exception);
    }
}

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "sim: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

bool is_system_exception(int exception) {
    return (exception >= kExceptionNMI && exception <= kExceptionUsageFault) || exception == kExceptionSVCall ||
           exception == kExceptionDebugMonitor || exception == kExceptionPendSV || exception == kExceptionSysTick;
}

bool is_configurable_fault(int exception) {
    return exception >= kExceptionMemManage && exception <= kExceptionUsageFault;
}

void check_exception(int exception) {
    if(exception < 0 || exception >= kExceptionCount || (exception < 16 && !is_system_exception(exception))) {
        fatal("exception number out of range");
    }
}

void update_candidate(ExceptionState& e, bool was) {
    bool now = e.pending && e.enabled;
    if(now != was) m.takeable_candidates += now ? 1 : -1;
}

void set_pending_bit(int exception, bool pending) {
    ExceptionState& e = m.exceptions[exception];
    bool was = e.pending && e.enabled;
    e.pending = pending;
    update_candidate(e, was);
}

void set_enabled_bit(int exception, bool enabled) {
    ExceptionState& e = m.exceptions[exception];
    bool was = e.pending && e.enabled;
    e.enabled = enabled;
    update_candidate(e, was);
}

// The priority below which an exception may preempt what runs now (active handlers, BASEPRI and
// PRIMASK, which hold off everything but NMI and HardFault).
int execution_priority(bool ignore_primask) {
    int level = kThreadModePriority;
    for(int active : m.active) level = std::min(level, m.exceptions[active].priority);
    if(m.basepri != 0) level = std::min(level, static_cast<int>((m.basepri >> 4) & 0xF));
    if(m.primask && !ignore_primask) level = std::min(level, 0);
    return level;
}

// The most urgent pending exception that may run now, or -1.
int next_takeable(bool ignore_primask) {
    if(m.takeable_candidates == 0) return -1;
    int level = execution_priority(ignore_primask);
    int best = -1;
    for(int i = 0; i < kExceptionCount; i++) {
        const ExceptionState& e = m.exceptions[i];
        if(!e.pending || !e.enabled || e.priority >= level) continue;
        if(best < 0 || e.priority < m.exceptions[best].priority) best = i;
    }
    return best;
}

void run_handler(int exception) {
    ExceptionState& e = m.exceptions[exception];
    set_pending_bit(exception, false);
    m.active.push_back(exception);
    if(m.trace_on) trace_add("irq", exception_label(exception), 'B');
    if(e.handler == nullptr) fatal(("no handler for " + exception_label(exception)).c_str());
    e.handler();
    if(m.trace_on) trace_add("irq", exception_label(exception), 'E');
    m.active.pop_back();
}

void take_interrupts() {
    for(int exception = next_takeable(false); exception >= 0; exception = next_takeable(false)) {
        run_handler(exception);
    }
}

// Ends the run: the host thread continues in run(). The context stays parked where it stopped
// (a later reset releases it); it is never resumed.
[[noreturn]] void stop_run(Context* me, StopReason reason, int exit_code) {
    run_result = RunResult{reason, exit_code};
    this_context = nullptr;
    fiber_switch(&me->fiber, &host_fiber);
    fatal("a stopped context was resumed");
}

// Gives the core to `to` and waits until this context gets it back.
void give_core_to(Context* to) {
    Context* me = this_context;
    if(to->ended) fatal(("the core was handed to an ended context: " + to->name).c_str());
    if(m.trace_on) {
        trace_add("task", me->name, 'E');
        trace_add("task", to->name, 'B');
    }
    m.running = to;
    this_context = to;
    fiber_switch(&me->fiber, &to->fiber, me->ended);
}

// Exception return to thread mode: resume whatever context the handlers chose.
void return_to_thread_mode() {
    if(!m.active.empty() || m.thread_context == nullptr || m.thread_context == this_context) return;
    give_core_to(m.thread_context);
}

void run_due_events(uint64_t up_to) {
    while(!m.events.empty() && m.events.begin()->first.first <= up_to) {
        auto it = m.events.begin();
        m.now_ns = it->first.first;
        std::function<void()> fn = std::move(it->second);
        m.event_times.erase(it->first.second);
        m.events.erase(it);
        m.in_event = true;
        fn();
        m.in_event = false;
    }
}

uint64_t next_event_time() { return m.events.empty() ? UINT64_MAX : m.events.begin()->first.first; }

// With realtime pacing: waits until the wall clock has caught up with virtual time `at_ns`.
void pace_to(uint64_t at_ns) {
    if(!m.realtime || at_ns <= m.realtime_virtual_start) return;
    std::this_thread::sleep_until(m.realtime_wall_start + std::chrono::nanoseconds(at_ns - m.realtime_virtual_start));
}

// Moves time forward to `target` (or the time limit), events on the way; true if the limit stopped it.
bool advance_to(uint64_t target) {
    if(m.realtime) pace_to(m.time_limit_ns != 0 ? std::min(target, m.time_limit_ns) : target);
    if(m.time_limit_ns != 0 && target > m.time_limit_ns) {
        run_due_events(m.time_limit_ns);
        m.now_ns = m.time_limit_ns;
        return true;
    }
    run_due_events(target);
    m.now_ns = target;
    return false;
}

[[noreturn]] void stop_here(StopReason reason, int exit_code) {
    Context* me = this_context;
    if(me == nullptr) {
        // Outside a run nothing can take over the host thread: end the process like the board would.
        std::fflush(nullptr);
        std::_Exit(exit_code);
    }
    stop_run(me, reason, exit_code);
}

void systick_fire() {
    m.systick_event = schedule_in(m.systick_period_ns, systick_fire);
    set_pending_bit(kExceptionSysTick, true);
}

[[noreturn]] void context_main() {
    Context* c = this_context;
    c->body();
    if(!c->is_boot) fatal(("context body returned: " + c->name).c_str());
    stop_run(c, StopReason::Returned, 0);
}

void release_context(Context* c) {
    fiber_release(&c->fiber);
    delete c;
}

void init_exceptions() {
    for(int i = 0; i < kExceptionCount; i++) m.exceptions[i] = ExceptionState{};
    for(int e : {kExceptionNMI, kExceptionHardFault, kExceptionSVCall, kExceptionDebugMonitor, kExceptionPendSV,
                 kExceptionSysTick}) {
        m.exceptions[e].enabled = true;
    }
    m.exceptions[kExceptionNMI].priority = kNmiPriority;
    m.exceptions[kExceptionHardFault].priority = kHardFaultPriority;
    m.takeable_candidates = 0;
    m.shcsr = 0;
    m.fault = FaultStatus{};
    m.fault_frames.clear();
}

// The register file a handler starts with: the interrupted code's, with the exception in IPSR.
CoreRegisters& running_registers() {
    if(this_context == nullptr) fatal("no context holds the core");
    return this_context->regs;
}

CoreRegisters frame_of_running_code() {
    CoreRegisters frame = running_registers();
    frame.xpsr = (frame.xpsr & ~0x1FFu) | current_ipsr();
    return frame;
}

uint32_t cfsr_field(int exception) {
    switch(exception) {
    case kExceptionMemManage: return 0x000000FFu;
    case kExceptionBusFault: return 0x0000FF00u;
    default: return 0xFFFF0000u;
    }
}

uint32_t shcsr_enable_bit(int exception) {
    switch(exception) {
    case kExceptionMemManage: return kShcsrMemFaultEna;
    case kExceptionBusFault: return kShcsrBusFaultEna;
    default: return kShcsrUsgFaultEna;
    }
}

[[noreturn]] void lockup() {
    std::fprintf(stderr, "sim: lockup: a fault inside HardFault or NMI\n");
    std::fflush(stderr);
    stop_here(StopReason::Halted, kLockupExitCode);
}

struct MachineInit {
    MachineInit() { init_exceptions(); }
} machine_init;

} // namespace

// ---- virtual time -------------------------------------------------------------------------------

uint64_t now_ns() { return m.now_ns; }

void consume_ns(uint64_t ns) {
    if(this_context == nullptr || m.in_event) {
        m.now_ns += ns;
        return;
    }
    uint64_t target = m.now_ns + ns;
    while(m.now_ns < target) {
        uint64_t step = std::min(next_event_time(), target);
        if(advance_to(step)) stop_here(StopReason::TimeLimit, 0);
        scheduling_point(); // may hand the core away; time may be past target when it comes back
    }
}

void scheduling_point() {
    if(this_context == nullptr || m.in_event) return;
    take_interrupts();
    return_to_thread_mode();
}

void wait_for_interrupt() {
    if(this_context == nullptr) fatal("wait_for_interrupt outside a run");
    while(next_takeable(true) < 0) {
        uint64_t next = next_event_time();
        if(next == UINT64_MAX) stop_here(StopReason::Deadlock, 0);
        if(advance_to(next)) stop_here(StopReason::TimeLimit, 0);
    }
    scheduling_point();
}

// ---- events -------------------------------------------------------------------------------------

EventId schedule_at(uint64_t at_ns, std::function<void()> fn) {
    if(at_ns < m.now_ns) at_ns = m.now_ns;
    EventId id = m.next_event_id++;
    m.events.emplace(std::make_pair(at_ns, id), std::move(fn));
    m.event_times.emplace(id, at_ns);
    return id;
}

EventId schedule_in(uint64_t delay_ns, std::function<void()> fn) { return schedule_at(m.now_ns + delay_ns, std::move(fn)); }

void cancel(EventId id) {
    auto it = m.event_times.find(id);
    if(it == m.event_times.end()) return;
    m.events.erase(std::make_pair(it->second, id));
    m.event_times.erase(it);
}

// ---- NVIC ---------------------------------------------------------------------------------------

static int irq_exception(int irq) {
    if(irq < 0 || irq >= kIrqCount) fatal("IRQ number out of range");
    return irq + 16;
}

void nvic_set_handler(int irq, IrqHandler handler) { m.exceptions[irq_exception(irq)].handler = handler; }

void nvic_set_pending(int irq) {
    set_pending_bit(irq_exception(irq), true);
    scheduling_point();
}

void nvic_clear_pending(int irq) { set_pending_bit(irq_exception(irq), false); }
bool nvic_is_pending(int irq) { return m.exceptions[irq_exception(irq)].pending; }

void nvic_enable(int irq) {
    set_enabled_bit(irq_exception(irq), true);
    scheduling_point();
}

void nvic_disable(int irq) { set_enabled_bit(irq_exception(irq), false); }
bool nvic_is_enabled(int irq) { return m.exceptions[irq_exception(irq)].enabled; }
void nvic_set_priority(int irq, uint8_t priority) { m.exceptions[irq_exception(irq)].priority = priority & 0xF; }
uint8_t nvic_get_priority(int irq) { return static_cast<uint8_t>(m.exceptions[irq_exception(irq)].priority); }
uint32_t current_ipsr() { return m.active.empty() ? 0 : static_cast<uint32_t>(m.active.back()); }

void exception_set_handler(int exception, IrqHandler handler) {
    check_exception(exception);
    m.exceptions[exception].handler = handler;
}

IrqHandler exception_get_handler(int exception) {
    check_exception(exception);
    return m.exceptions[exception].handler;
}

void exception_set_pending(int exception) {
    check_exception(exception);
    if(exception >= kExceptionHardFault && exception <= kExceptionUsageFault) fatal("faults are raised with raise_fault()");
    set_pending_bit(exception, true);
    scheduling_point();
}

void exception_set_priority(int exception, uint8_t priority) {
    check_exception(exception);
    if(exception == kExceptionNMI || exception == kExceptionHardFault) return; // fixed
    m.exceptions[exception].priority = priority & 0xF;
}

int exception_get_priority(int exception) {
    check_exception(exception);
    return m.exceptions[exception].priority;
}

void exception_set_name(int exception, const std::string& name) {
    check_exception(exception);
    m.exceptions[exception].name = name;
}

uint32_t get_primask() { return m.primask; }

void set_primask(uint32_t value) {
    m.primask = value & 1;
    if(m.primask == 0) scheduling_point();
}

uint32_t get_basepri() { return m.basepri; }

void set_basepri(uint32_t value) {
    bool lowered = m.basepri != 0 && (value == 0 || value > m.basepri);
    m.basepri = value & 0xF0;
    if(lowered) scheduling_point();
}

// ---- register file and faults ---------------------------------------------------------------------

CoreRegisters& registers() { return running_registers(); }
CoreRegisters& context_registers(Context* context) { return context->regs; }

uint32_t code_address(const void* host_address) {
    uintptr_t offset = reinterpret_cast<uintptr_t>(host_address) - reinterpret_cast<uintptr_t>(&__executable_start);
    return (kImageBase + static_cast<uint32_t>(offset)) | 1u;
}

CoreRegisters record_crash_frame(const void* crash_site, bool* from_fault) {
    bool fault = !m.fault_frames.empty() && m.fault_frames.back().depth == m.active.size();
    if(fault) {
        m.crash_frame = m.fault_frames.back().regs;
    } else {
        m.crash_frame = this_context != nullptr ? frame_of_running_code() : CoreRegisters{};
        if(crash_site != nullptr) m.crash_frame.lr = m.crash_frame.pc = code_address(crash_site);
    }
    if(from_fault != nullptr) *from_fault = fault;
    return m.crash_frame;
}

const CoreRegisters& crash_frame() { return m.crash_frame; }

FaultStatus& fault_status() { return m.fault; }
uint32_t get_shcsr() { return m.shcsr; }

void set_shcsr(uint32_t value) {
    m.shcsr = value;
    for(int e : {kExceptionMemManage, kExceptionBusFault, kExceptionUsageFault}) {
        set_enabled_bit(e, (value & shcsr_enable_bit(e)) != 0);
    }
}

void raise_fault(int exception, uint32_t status, uint32_t address) {
    if(this_context == nullptr || m.in_event) fatal("a fault is raised by the code on the core");
    int target = exception;
    if(is_configurable_fault(exception)) {
        if(status & ~cfsr_field(exception)) fatal("fault status bits outside the fault's field");
        m.fault.cfsr |= status;
        if(exception == kExceptionMemManage && (status & kCfsrMmarValid)) m.fault.mmfar = address;
        if(exception == kExceptionBusFault && (status & kCfsrBfarValid)) m.fault.bfar = address;
        // A synchronous fault is taken now or not at all: what cannot preempt becomes a HardFault.
        if(!m.exceptions[exception].enabled || m.exceptions[exception].priority >= execution_priority(false)) {
            m.fault.hfsr |= kHfsrForced;
            target = kExceptionHardFault;
        }
    } else if(exception == kExceptionHardFault) {
        m.fault.hfsr |= status;
    } else {
        fatal("raise_fault takes HardFault, MemManage, BusFault or UsageFault");
    }
    if(m.exceptions[target].priority >= execution_priority(false)) lockup();
    m.fault_frames.push_back(FaultFrame{m.active.size() + 1, frame_of_running_code()});
    run_handler(target);
    m.fault_frames.pop_back();
    scheduling_point();
}

// ---- SysTick ------------------------------------------------------------------------------------

void systick_start(uint64_t period_ns) {
    systick_stop();
    m.systick_period_ns = period_ns;
    m.systick_event = schedule_in(period_ns, systick_fire);
}

void systick_stop() {
    if(m.systick_event != 0) cancel(m.systick_event);
    m.systick_event = 0;
    m.systick_period_ns = 0;
}

bool systick_running() { return m.systick_period_ns != 0; }

// ---- cycle counter ------------------------------------------------------------------------------

static uint64_t cycles_now() {
    unsigned __int128 elapsed = static_cast<unsigned __int128>(m.now_ns - m.cycle_anchor_ns) * m.cycle_hz;
    return m.cycle_anchor + static_cast<uint64_t>(elapsed / 1'000'000'000u);
}

static void reset_cycle_counter() {
    m.cycle_hz = kCoreClockHz;
    m.cycle_anchor_ns = m.now_ns;
    m.cycle_anchor = 0;
    m.cycle_base = 0;
}

uint32_t cycle_counter_peek() { return static_cast<uint32_t>(cycles_now() - m.cycle_base); }

uint32_t cycle_counter() {
    consume_ns(kCycleCounterReadNs);
    return cycle_counter_peek();
}

void cycle_counter_write(uint32_t value) { m.cycle_base = cycles_now() - value; }

void set_cycle_counter_hz(uint64_t hz) {
    m.cycle_anchor = cycles_now();
    m.cycle_anchor_ns = m.now_ns;
    m.cycle_hz = hz;
}

uint64_t cycle_counter_hz() { return m.cycle_hz; }

// ---- wall-clock pacing ----------------------------------------------------------------------------

void set_realtime(bool on) {
    m.realtime = on;
    m.realtime_wall_start = std::chrono::steady_clock::now();
    m.realtime_virtual_start = m.now_ns;
}

// ---- end of the run -----------------------------------------------------------------------------

void halt(int exit_code) { stop_here(StopReason::Halted, exit_code); }
void system_reset() { stop_here(StopReason::Reset, 0); }

// ---- trace --------------------------------------------------------------------------------------

void trace_event(const std::string& category, const std::string& name, char phase) {
    if(m.trace_on) m.trace.push_back(TraceRecord{m.now_ns, category, name, phase});
}

void trace_enable(bool on) { m.trace_on = on; }
bool trace_enabled() { return m.trace_on; }
const std::vector<TraceRecord>& trace_records() { return m.trace; }
void trace_clear() { m.trace.clear(); }

// ---- runs ---------------------------------------------------------------------------------------

const char* stop_reason_name(StopReason reason) {
    switch(reason) {
    case StopReason::None: return "none";
    case StopReason::Returned: return "returned";
    case StopReason::Halted: return "halted";
    case StopReason::Reset: return "reset";
    case StopReason::TimeLimit: return "time limit";
    case StopReason::Deadlock: return "deadlock";
    }
    return "?";
}

RunResult run(std::function<void()> boot) {
    if(this_context != nullptr || run_active) fatal("run() from inside a run");
    run_active = true;
    run_result = RunResult{};
    Context* main = context_create("main", std::move(boot));
    main->is_boot = true;
    main->regs.sp = kMainStackTop;
    m.running = main;
    m.thread_context = main;
    if(m.trace_on) trace_add("task", main->name, 'B');
    fiber_init_host(&host_fiber);
    this_context = main;
    fiber_switch(&host_fiber, &main->fiber);
    // Back on the host stack: a context stopped the run.
    run_active = false;
    return run_result;
}

bool in_run() { return run_active; }

uint64_t next_event_ns() { return next_event_time(); }

void set_time_limit(uint64_t at_ns) { m.time_limit_ns = at_ns; }

void reset_core() {
    if(this_context != nullptr) fatal("reset from inside a run");
    for(Context* c : m.contexts) release_context(c);
    m.contexts.clear();
    m.running = nullptr;
    m.thread_context = nullptr;
    init_exceptions();
    m.active.clear();
    m.primask = 0;
    m.basepri = 0;
    systick_stop();
    // The counter keeps counting, at the default rate until the board tells the core clock again.
    if(m.cycle_hz != kCoreClockHz) set_cycle_counter_hz(kCoreClockHz);
}

void reset() {
    reset_core();
    m.crash_frame = CoreRegisters{};
    m.now_ns = 0;
    m.time_limit_ns = 0;
    m.events.clear();
    m.event_times.clear();
    m.next_event_id = 1;
    m.in_event = false;
    reset_cycle_counter();
    m.realtime = false;
    m.trace.clear();
}

// ---- contexts -----------------------------------------------------------------------------------

Context* context_create(const std::string& name, std::function<void()> body) {
    // Reap contexts destroyed earlier whose threads are gone, so long runs do not pile them up.
    for(auto it = m.contexts.begin(); it != m.contexts.end();) {
        Context* c = *it;
        if(c->ended && c != this_context) {
            release_context(c);
            it = m.contexts.erase(it);
        } else {
            ++it;
        }
    }
    Context* c = new Context;
    c->name = name;
    c->body = std::move(body);
    fiber_init(&c->fiber, kContextStackBytes, context_main);
    m.contexts.push_back(c);
    return c;
}

void context_destroy(Context* context) {
    if(context == nullptr) return;
    if(m.thread_context == context) m.thread_context = nullptr;
    context->ended = true;
}

Context* running_context() { return m.running; }
const std::string& context_name(const Context* context) { return context->name; }
void set_thread_context(Context* context) { m.thread_context = context; }

} // namespace sim

// ---- C entry points -------------------------------------------------------------------------------

extern "C" uint32_t tavo_sim_cycle_counter(void) { return sim::cycle_counter(); }
extern "C" void tavo_sim_consume_ns(uint64_t ns) { sim::consume_ns(ns); }
extern "C" void tavo_sim_scheduling_point(void) { sim::scheduling_point(); }
extern "C" void tavo_sim_wait_for_interrupt(void) { sim::wait_for_interrupt(); }
extern "C" uint32_t tavo_sim_get_primask(void) { return sim::get_primask(); }
extern "C" void tavo_sim_set_primask(uint32_t value) { sim::set_primask(value); }
extern "C" uint32_t tavo_sim_get_basepri(void) { return sim::get_basepri(); }
extern "C" void tavo_sim_set_basepri(uint32_t value) { sim::set_basepri(value); }
extern "C" uint32_t tavo_sim_get_ipsr(void) { return sim::current_ipsr(); }

extern "C" int tavo_sim_crash_frame(const void* crash_site, uint32_t* words) {
    bool fault = false;
    sim::CoreRegisters f = sim::record_crash_frame(crash_site, &fault);
    for(int i = 0; i < 13; i++) words[i] = f.r[i];
    words[13] = f.sp;
    words[14] = f.lr;
    words[15] = f.pc;
    words[16] = f.xpsr;
    return fault ? 1 : 0;
}
extern "C" void tavo_sim_halt(int exit_code) { sim::halt(exit_code); }
extern "C" void tavo_sim_system_reset(void) { sim::system_reset(); }
