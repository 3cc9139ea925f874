// What the kernel asks of the runtime: memory for its own two tasks, the assertion hook and the idle
// sleep hook.
#include "tavo/core/board.h"
#include "tavo/core/check.h"
#include "tavo/core/cpu.h"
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

// While the power layer needs the clocks running the idle task waits for the next interrupt; no
// low-power mode is entered otherwise, so it simply keeps polling.
extern "C" void vPortSuppressTicksAndSleep(TickType_t expected_idle_ticks) {
    (void)expected_idle_ticks;
    if(!tavo_board()->sleep_available()) tavo_cpu_wfi();
}
