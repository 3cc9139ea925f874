// Kernel port onto the Cortex-M33: BASEPRI critical sections at the syscall priority, PendSV for
// context switches (port_switch.S), SysTick at 1000 Hz from the core clock, the process stack limit
// register loaded on every switch.
#include "FreeRTOS.h"
#include "task.h"

#include <errno.h>
#include <setjmp.h>

extern "C" uint32_t SystemCoreClock;
extern "C" void vPortStartFirstTask(void);

namespace {

// System control space of the ARMv8-M architecture.
constexpr uintptr_t kIcsr = 0xE000ED04;
constexpr uint32_t kIcsrPendSvSet = 1u << 28;
constexpr uint32_t kIcsrPendSvClr = 1u << 27;
constexpr uintptr_t kShpr3 = 0xE000ED20; // PendSV priority in bits 23:16, SysTick in 31:24
constexpr uintptr_t kSystCsr = 0xE000E010;
constexpr uintptr_t kSystRvr = 0xE000E014;
constexpr uintptr_t kSystCvr = 0xE000E018;
constexpr uint32_t kSystEnableTickIntCoreClock = 0x7;
constexpr uintptr_t kNvicIpr = 0xE000E400; // one priority byte per device line
constexpr uintptr_t kFpccr = 0xE000EF34;
constexpr uint32_t kFpccrAspenLspen = 3u << 30; // automatic and lazy FP state preservation
constexpr uint32_t kFpccrLspact = 1u << 0;      // a lazy FP save is still owed to a stacked frame
constexpr uintptr_t kDwtCyccnt = 0xE0001004;
constexpr uint32_t kFirstDeviceException = 16;
constexpr uint32_t kInitialXpsr = 0x01000000; // Thumb state
// errno, PSPLIM, r4-r11, EXC_RETURN (0: never ran), then the processor's frame r0-r3, r12, lr, pc,
// xPSR.
constexpr uint32_t kInitialFrameWords = 19;

inline volatile uint32_t& reg(uintptr_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

struct Port {
    UBaseType_t critical_nesting;
    RtosAssertHook_t assert_hook;
    bool started;
    jmp_buf end; // where vPortEndScheduler takes thread mode back to
};

Port p;

uint32_t ipsr() {
    uint32_t v;
    __asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}

void task_exit_error() {
    // Returning from a task function is a programming error.
    configASSERT(false);
    for(;;) {
    }
}

} // namespace

extern "C" uint32_t ulPortRaiseBASEPRI(void) {
    uint32_t previous;
    uint32_t mask = configMAX_SYSCALL_INTERRUPT_PRIORITY;
    __asm volatile("mrs %0, basepri\n msr basepri, %1\n dsb\n isb" : "=&r"(previous) : "r"(mask) : "memory");
    return previous;
}

extern "C" void vPortSetBASEPRI(uint32_t ulNewMaskValue) {
    __asm volatile("msr basepri, %0\n isb" ::"r"(ulNewMaskValue) : "memory");
}

// An interrupt above the syscall priority is never masked by the kernel, so a kernel call from it
// could break into the kernel's lists at any moment: a failed kernel assertion instead. Before the
// scheduler starts no task or tick can be interrupted (the clock-security handlers log, with the
// tick, from the most urgent level then).
extern "C" uint32_t ulPortSetInterruptMaskFromISR(void) {
    uint32_t exception = ipsr();
    if(p.started && exception >= kFirstDeviceException) {
        uint8_t priority = reinterpret_cast<volatile uint8_t*>(kNvicIpr)[exception - kFirstDeviceException];
        configASSERT(priority >= configMAX_SYSCALL_INTERRUPT_PRIORITY);
    }
    return ulPortRaiseBASEPRI();
}

extern "C" void vPortEnterCritical(void) {
    portDISABLE_INTERRUPTS();
    p.critical_nesting++;
    // The task-level critical section is not for interrupt handlers (they use the FromISR form).
    if(p.critical_nesting == 1) configASSERT(ipsr() == 0);
}

extern "C" void vPortExitCritical(void) {
    configASSERT(p.critical_nesting > 0);
    if(p.critical_nesting == 0) return;
    if(--p.critical_nesting == 0) portENABLE_INTERRUPTS();
}

extern "C" void vPortYield(void) {
    if(!p.started) return;
    reg(kIcsr) = kIcsrPendSvSet;
    __asm volatile("dsb\n isb" ::: "memory");
}

extern "C" BaseType_t xPortIsInsideInterrupt(void) { return ipsr() != 0 ? pdTRUE : pdFALSE; }
extern "C" uint32_t ulPortGetRunTimeCounterValue(void) { return reg(kDwtCyccnt); }
extern "C" void vPortWaitForInterrupt(void) { __asm volatile("dsb\n wfi\n isb" ::: "memory"); }

extern "C" void xPortSysTickHandler(void) {
    uint32_t mask = ulPortRaiseBASEPRI();
    if(xTaskIncrementTick() != pdFALSE) reg(kIcsr) = kIcsrPendSvSet;
    vPortSetBASEPRI(mask);
}

namespace {

// Each task keeps its own errno (newlib's, in the shared re-entrancy structure): it travels with the
// task's saved context, one word below what PendSV stored.
uint32_t* restore_errno(uint32_t* context) {
    errno = static_cast<int>(context[0]);
    return context + 1;
}

} // namespace

// Called by PendSV with BASEPRI raised: keeps the outgoing task's stack pointer and returns the
// incoming one's. The kernel's switched-in hook moves the MPU guard; PendSV loads PSPLIM.
extern "C" uint32_t* ulPortSwitchContext(uint32_t* outgoing) {
    *--outgoing = static_cast<uint32_t>(errno);
    vTaskSetCurrentPortContext(outgoing);
    vTaskSwitchContext();
    return restore_errno(static_cast<uint32_t*>(pvTaskGetCurrentPortContext()));
}

// The SVC handler's start of the first task.
extern "C" uint32_t* ulPortFirstContext(void) {
    return restore_errno(static_cast<uint32_t*>(pvTaskGetCurrentPortContext()));
}

extern "C" void* pvPortCreateTaskContext(const char* pcName, StackType_t* pxStackBottom, uint32_t ulStackDepth,
                                         TaskFunction_t pxCode, void* pvParameters) {
    (void)pcName;
    // The processor's frame must start 8-byte aligned.
    uintptr_t top = reinterpret_cast<uintptr_t>(pxStackBottom + ulStackDepth) & ~static_cast<uintptr_t>(7);
    StackType_t* sp = reinterpret_cast<StackType_t*>(top) - kInitialFrameWords;
    configASSERT(sp >= pxStackBottom);
    for(uint32_t i = 0; i < kInitialFrameWords; i++) sp[i] = 0;
    sp[1] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pxStackBottom));             // PSPLIM
    sp[11] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pvParameters));             // r0
    sp[16] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(&task_exit_error));         // lr
    sp[17] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pxCode)) & ~1u;             // pc
    sp[18] = kInitialXpsr;
    return sp;
}

// The stack pointer lives in the task's own stack: nothing to release.
extern "C" void vPortDeleteTaskContext(void* pvContext) { (void)pvContext; }

extern "C" BaseType_t xPortStartScheduler(void) {
    // PendSV and SysTick at the lowest priority: a switch never preempts an interrupt handler.
    reg(kShpr3) = (reg(kShpr3) & 0x0000FFFFu) | (static_cast<uint32_t>(configKERNEL_INTERRUPT_PRIORITY) << 16) |
                  (static_cast<uint32_t>(configKERNEL_INTERRUPT_PRIORITY) << 24);
    reg(kSystCsr) = 0;
    reg(kSystRvr) = SystemCoreClock / configTICK_RATE_HZ - 1u;
    reg(kSystCvr) = 0;
    reg(kSystCsr) = kSystEnableTickIntCoreClock;
    reg(kFpccr) = reg(kFpccr) | kFpccrAspenLspen;
    p.critical_nesting = 0;
    p.started = true;
    if(setjmp(p.end) == 0) vPortStartFirstTask();
    return pdFALSE;
}

// Only kernel tests end the scheduler: thread mode goes back to the main stack and the caller of
// xPortStartScheduler. Called from a task with interrupts masked.
extern "C" void vPortEndScheduler(void) {
    configASSERT(ipsr() == 0);
    reg(kSystCsr) = 0;
    reg(kIcsr) = kIcsrPendSvClr;
    // The tasks' stacks are given up: a lazy FP save still owed to one of them must not land there.
    reg(kFpccr) = reg(kFpccr) & ~kFpccrLspact;
    p.started = false;
    __asm volatile("msr control, %0\n isb" ::"r"(0u) : "memory");
    vPortSetBASEPRI(0);
    longjmp(p.end, 1);
}

extern "C" void vRtosSetAssertHook(RtosAssertHook_t hook) { p.assert_hook = hook; }

extern "C" void vRtosAssertFailed(const char* file, int line) {
    if(p.assert_hook != nullptr) p.assert_hook(file, line);
    // Without a hook there is no report to write; the debugger finds the halted core here.
    __asm volatile("cpsid i" ::: "memory");
    for(;;) __asm volatile("bkpt 0\n wfi");
}

extern "C" void vPortResetState(void) {
    p.critical_nesting = 0;
    p.assert_hook = nullptr;
    p.started = false;
}
