#include "tavo/tavo.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"

#include <FreeRTOS.h>
#include <task.h>

extern "C" void tavo_kernel_assert_hook(const char* file, int line);

void tavo_init(void) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(!tavo_kernel_is_started());
    vRtosSetAssertHook(tavo_kernel_assert_hook);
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
