// Kernel port onto the virtual core: BASEPRI masking for critical sections, PendSV for context
// switches, SysTick for the tick, one execution context (own host stack) per task.
#include "FreeRTOS.h"
#include "task.h"

#include "sim_core.h"

#include <stdio.h>

namespace {

struct Port {
    UBaseType_t critical_nesting;
    bool started;
    sim::Context* boot_context; // the context that started the scheduler: it gets the core back at the end
    RtosAssertHook_t assert_hook;
};

Port p;

constexpr uint8_t kLowestPriority = configLIBRARY_LOWEST_INTERRUPT_PRIORITY;
constexpr uint32_t kFirstDeviceException = 16;
// What a Cortex-M33 task's stack holds before it first runs: the exception frame (8 words), the
// callee-saved registers (8 words), EXC_RETURN and the stack limit.
constexpr uint32_t kInitialFrameWords = 18;

void task_entry(TaskFunction_t code, void* parameters) {
    code(parameters);
    // Returning from a task function is a programming error, as on the board.
    configASSERT(false);
    vTaskDelete(nullptr);
}

} // namespace

extern "C" void xPortPendSVHandler(void) {
    uint32_t mask = ulPortRaiseBASEPRI();
    vTaskSwitchContext();
    vPortSetBASEPRI(mask);
    sim::set_thread_context(static_cast<sim::Context*>(pvTaskGetCurrentPortContext()));
}

extern "C" void xPortSysTickHandler(void) {
    uint32_t mask = ulPortRaiseBASEPRI();
    if(xTaskIncrementTick() != pdFALSE) vPortYield();
    vPortSetBASEPRI(mask);
}

extern "C" uint32_t ulPortRaiseBASEPRI(void) {
    uint32_t previous = sim::get_basepri();
    sim::set_basepri(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    return previous;
}

// As on the chip: an interrupt above the syscall priority is never masked by the kernel, so a
// kernel call from it could corrupt the kernel's lists at any moment. Caught here so that the host
// fails first. Before the scheduler starts no task or tick can be interrupted (the clock-security
// handlers log, with the tick, from the most urgent level then).
extern "C" uint32_t ulPortSetInterruptMaskFromISR(void) {
    uint32_t ipsr = sim::current_ipsr();
    if(p.started && ipsr >= kFirstDeviceException) {
        configASSERT(sim::nvic_get_priority(static_cast<int>(ipsr - kFirstDeviceException)) >=
                     configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY);
    }
    return ulPortRaiseBASEPRI();
}

extern "C" void vPortSetBASEPRI(uint32_t ulNewMaskValue) { sim::set_basepri(ulNewMaskValue); }

extern "C" void vPortEnterCritical(void) {
    portDISABLE_INTERRUPTS();
    p.critical_nesting++;
    // The task-level critical section is not for interrupt handlers (they use the FromISR form).
    if(p.critical_nesting == 1) configASSERT(sim::current_ipsr() == 0);
}

extern "C" void vPortExitCritical(void) {
    configASSERT(p.critical_nesting > 0);
    if(p.critical_nesting == 0) return;
    if(--p.critical_nesting == 0) portENABLE_INTERRUPTS();
}

extern "C" void vPortYield(void) {
    if(p.started) sim::exception_set_pending(sim::kExceptionPendSV);
}

extern "C" BaseType_t xPortIsInsideInterrupt(void) { return sim::current_ipsr() != 0 ? pdTRUE : pdFALSE; }
extern "C" uint32_t ulPortGetRunTimeCounterValue(void) { return sim::cycle_counter_peek(); }
extern "C" void vPortWaitForInterrupt(void) { sim::wait_for_interrupt(); }

namespace {

// Only the start frame: the code runs on the context's own host stack.
void write_start_frame(StackType_t* top, TaskFunction_t code, void* parameters) {
    StackType_t* sp = top - kInitialFrameWords;
    for(uint32_t i = 0; i < kInitialFrameWords; i++) sp[i] = 0;
    sp[kInitialFrameWords - 1] = 0x01000000;                                                  // xPSR: Thumb
    sp[kInitialFrameWords - 2] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(code));       // PC
    sp[kInitialFrameWords - 8] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(parameters)); // r0
    sp[1] = 0xFFFFFFBC;                                                                       // EXC_RETURN
}

} // namespace

extern "C" void* pvPortCreateTaskContext(const char* pcName, StackType_t* pxStackBottom, uint32_t ulStackDepth,
                                         TaskFunction_t pxCode, void* pvParameters) {
    write_start_frame(pxStackBottom + ulStackDepth, pxCode, pvParameters);
    return sim::context_create(pcName, [pxCode, pvParameters] { task_entry(pxCode, pvParameters); });
}

extern "C" void vPortDeleteTaskContext(void* pvContext) { sim::context_destroy(static_cast<sim::Context*>(pvContext)); }

extern "C" BaseType_t xPortStartScheduler(void) {
    p.boot_context = sim::running_context();
    if(sim::exception_get_handler(sim::kExceptionPendSV) == nullptr) {
        sim::exception_set_handler(sim::kExceptionPendSV, xPortPendSVHandler);
    }
    // The image may route SysTick through its own handler (which calls xPortSysTickHandler).
    if(sim::exception_get_handler(sim::kExceptionSysTick) == nullptr) {
        sim::exception_set_handler(sim::kExceptionSysTick, xPortSysTickHandler);
    }
    sim::exception_set_priority(sim::kExceptionPendSV, kLowestPriority);
    sim::exception_set_priority(sim::kExceptionSysTick, kLowestPriority);
    sim::systick_start(1'000'000'000ull / configTICK_RATE_HZ);
    p.critical_nesting = 0;
    p.started = true;
    sim::set_thread_context(static_cast<sim::Context*>(pvTaskGetCurrentPortContext()));
    sim::set_basepri(0);
    sim::scheduling_point(); // the first task runs; the boot context is back after vTaskEndScheduler
    return pdFALSE;
}

extern "C" void vPortEndScheduler(void) {
    sim::systick_stop();
    p.started = false;
    sim::set_thread_context(p.boot_context);
    sim::scheduling_point();
}

extern "C" void vRtosSetAssertHook(RtosAssertHook_t hook) { p.assert_hook = hook; }

extern "C" void vRtosAssertFailed(const char* file, int line) {
    if(p.assert_hook != nullptr) p.assert_hook(file, line);
    fprintf(stderr, "FreeRTOS Assert (%s:%d)\n", file, line);
    sim::halt(2);
}

extern "C" void vPortResetState(void) { p = Port{}; }
