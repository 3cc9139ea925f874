// Where the crash routine meets the platform: what it reads about the running system and how it
// stops for good.
#include "tavo/core/check_i.h"
#include "tavo/core/cpu.h"
#include "tavo/core/heap.h"
#include "tavo/core/log_i.h"
#include "tavo/core/memmgr.h"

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
    report->registers[12] = (uint32_t)(uintptr_t)crash_site;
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
    for(;;) tavo_cpu_wfi();
#endif
}
