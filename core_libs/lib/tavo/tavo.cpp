#include "tavo/tavo.h"
#include "tavo/core/board.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"

#include <FreeRTOS.h>
#include <task.h>

extern "C" void tavo_kernel_assert_hook(const char* file, int line);

namespace {

// At scheduler start and on every switch the guard moves to the bottom of the incoming thread's
// stack, so that an overflow faults before it reaches the neighbouring block. A board without a guard
// (no hardware layer) leaves it out.
void stack_guard_follow(StackType_t* stack_bottom) {
    void (*guard)(uint32_t*) = tavo_board()->stack_guard;
    if(guard) guard(reinterpret_cast<uint32_t*>(stack_bottom));
}

} // namespace

void tavo_init(void) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(!tavo_kernel_is_started());
    vRtosSetAssertHook(tavo_kernel_assert_hook);
    vRtosSetTaskSwitchedInHook(stack_guard_follow);
    tavo_thread_init();
    tavo_log_init();
    tavo_record_init();
}

void tavo_run(void) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(!tavo_kernel_is_started());
    vTaskStartScheduler();
    tavo_crash("Kernel is Dead");
}

void tavo_background(void) {
    tavo_thread_scrub();
    tavo_crash(nullptr);
}
