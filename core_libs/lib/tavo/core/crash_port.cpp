// Where the crash routine meets the platform: what it reads about the running system and how it
// stops for good.
#include "tavo/core/check_i.h"
#include "tavo/core/cpu.h"
#include "tavo/core/heap.h"
#include "tavo/core/log_i.h"
#include "tavo/core/memmgr.h"
#include "regs/cortex.h"
#include "regs/system.h"

#include <FreeRTOS.h>
#include <task.h>

#if defined(VELMORA_TARGET_SIM)
#include <unistd.h>

namespace {

void stderr_tap(const uint8_t* data, size_t size, void*) {
    while(size) {
        ssize_t n = write(2, data, size);
        if(n <= 0) break;
        data += n;
        size -= (size_t)n;
    }
}

} // namespace
#endif

#if !defined(VELMORA_TARGET_SIM)
extern "C" uint32_t __tavo_check_registers[13];

namespace {

// r0-r11 go back to what the crash routine found, so that a debugger sees the failing context; the
// loop touches no other register.
__attribute__((naked, noreturn)) void halt_with_registers([[maybe_unused]] const uint32_t* registers, [[maybe_unused]] uint32_t debugger) {
    __asm volatile("mov r12, r0\n"
                   "cmp r1, #0\n"
                   "ldm r12, {r0-r11}\n"
                   "beq 2f\n"
                   "1: bkpt #0\n"
                   "wfi\n"
                   "b 1b\n"
                   "2: wfi\n"
                   "b 2b\n");
}

} // namespace
#endif

#if defined(VELMORA_TARGET_SIM)
extern "C" void __tavo_crash_implementation(const char* message) {
    tavo_crash_from(message, __builtin_return_address(0));
}

extern "C" __attribute__((noinline)) void __tavo_crash(const char* message) {
    tavo_crash_from(message, __builtin_return_address(0));
}
#else
extern "C" const char* __tavo_check_message;

// The crash routine's entry: the message in r12 (r0 through __tavo_crash), every other register
// still the caller's. It stores r0-r11 and lr before any of them changes, masks interrupts for good,
// and goes on in C with lr as the crash site.
extern "C" __attribute__((naked, noreturn)) void __tavo_crash_implementation([[maybe_unused]] const char* message) {
    __asm volatile("cpsid i\n"
                   "push {r0}\n"
                   "ldr r0, =__tavo_check_registers + 4\n"
                   "stmia r0!, {r1-r11}\n"
                   "str lr, [r0]\n"
                   "sub r0, r0, #48\n"
                   "pop {r1}\n"
                   "str r1, [r0]\n"
                   "ldr r0, =__tavo_check_message\n"
                   "str r12, [r0]\n"
                   "mov r0, r12\n"
                   "mov r1, lr\n"
                   "b tavo_crash_from\n");
}

extern "C" __attribute__((naked, noreturn)) void __tavo_crash([[maybe_unused]] const char* message) {
    __asm volatile("mov r12, r0\n"
                   "b __tavo_crash_implementation\n");
}
#endif

void tavo_crash_report_gather(TavoCrashReport* report, const void* crash_site) {
    tavo_cpu_disable_irq();
#if defined(VELMORA_TARGET_SIM)
    tavo_log_set_tap(stderr_tap);
    // The simulated core keeps an ARM register file per context. Inside the handler of a fault it
    // hands over the faulting code's frame, lr included: the crash routine's own return address
    // would only point into the fault handler. Otherwise lr is the failing call site.
    uint32_t words[17];
    tavo_sim_crash_frame(crash_site, words);
    for(uint32_t n = 0; n < 12; n++) report->registers[n] = words[n];
    report->registers[12] = words[14];
#else
    // The entry stored them as it found them.
    (void)crash_site;
    for(uint32_t n = 0; n < 13; n++) report->registers[n] = __tavo_check_registers[n];
#endif
    report->exception = tavo_cpu_ipsr();
    // The first task exists from the creation of the Init thread on, even before the scheduler starts.
    TaskHandle_t task = xTaskGetCurrentTaskHandle();
    if(task) {
        report->task_name = pcTaskGetName(task);
        report->stack_watermark = (uint32_t)uxTaskGetStackHighWaterMark(task) * sizeof(StackType_t);
    }
    report->heap_total = memmgr_heap_is_ready() ? xPortGetTotalHeapSize() : 0;
    report->heap_free = xPortGetFreeHeapSize();
    report->heap_watermark = xPortGetMinimumEverFreeHeapSize();
}

void tavo_crash_halt(void) {
#if defined(VELMORA_TARGET_SIM)
    // Inside a simulated run the core halts and the run ends with the crash code; outside one (unit
    // tests of single modules) the process ends with it.
    tavo_sim_halt(2);
    _exit(2);
#else
    // With a debugger attached the core stops at a breakpoint; either way it sleeps for good with
    // interrupts masked. Debug stays usable in the low-power modes.
    bool debugger = (CoreDebug->DHCSR & CoreDebug_DHCSR_C_DEBUGEN) != 0;
    DBGMCU->CR |= DBGMCU_CR_DBG_STOP | DBGMCU_CR_DBG_STANDBY;
    halt_with_registers(__tavo_check_registers, debugger ? 1u : 0u);
#endif
}
