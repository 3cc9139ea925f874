// What the kernel asks of the runtime: memory for its own two tasks, the assertion hook and the idle
// sleep hook.
#include "tavo/core/check.h"
#include "tavo/core/cpu.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/memmgr.h"

#include <FreeRTOS.h>
#include <task.h>

extern "C" void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
    *tcb = static_cast<StaticTask_t*>(memmgr_alloc_from_pool(sizeof(StaticTask_t)));
    *stack = static_cast<StackType_t*>(memmgr_alloc_from_pool(128 * sizeof(StackType_t)));
    *depth = 128;
}

extern "C" void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
    *tcb = static_cast<StaticTask_t*>(memmgr_alloc_from_pool(sizeof(StaticTask_t)));
    *stack = static_cast<StackType_t*>(memmgr_alloc_from_pool(256 * sizeof(StackType_t)));
    *depth = 256;
}

extern "C" void tavo_kernel_assert_hook(const char* file, int line) {
    (void)file;
    (void)line;
    tavo_crash("FreeRTOS Assert");
}

// The power layer holds sleep off while it needs the clocks running; no low-power mode is entered
// otherwise, so the idle task simply keeps polling.
extern "C" __attribute__((weak)) bool tavo_hal_power_sleep_available(void) {
    return true;
}

extern "C" void vPortSuppressTicksAndSleep(TickType_t expected_idle_ticks) {
    (void)expected_idle_ticks;
    if(!tavo_hal_power_sleep_available()) tavo_cpu_wfi();
}

extern "C" void tavo_hal_os_init(void) {
    TAVO_LOG_I("TavoHalOs", "Init OK");
}

extern "C" void xPortSysTickHandler(void);

// Ticks arriving before the scheduler starts (the clock layer starts SysTick early) are ignored.
extern "C" void tavo_hal_os_tick(void) {
    if(tavo_kernel_is_started()) xPortSysTickHandler();
}
