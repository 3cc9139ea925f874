#pragma once
// The crash report's content, gathered by the crash routine and laid out by one writer so the
// layout can be checked without halting anything.
#include <stddef.h>
#include <stdint.h>

typedef struct {
    const char* message;    // text, codes already replaced
    uint32_t exception;     // IPSR: 0 in thread mode
    const char* task_name;  // current kernel task, null before the first task exists
    uint32_t stack_watermark; // least free stack of the current task, bytes
    uint32_t registers[13]; // r0..r11, lr
    size_t heap_total;
    size_t heap_free;
    size_t heap_watermark;
} TavoCrashReport;

#ifdef __cplusplus
extern "C" {
#endif

const char* tavo_crash_message_text(const char* message);
void tavo_crash_report_write(const TavoCrashReport* report);
// Fills everything but the message from the running system (kernel, heap, simulated core);
// `crash_site` is the return address into the failing code.
void tavo_crash_report_gather(TavoCrashReport* report, const void* crash_site);
// The crash routine after its entry (__tavo_crash, __tavo_crash_implementation, which the platform
// defines: on the chip they first store r0-r11 and lr as the routine found them): gathers, writes
// the report and halts. `crash_site` is the return address into the failing code.
__attribute__((noreturn)) void tavo_crash_from(const char* message, const void* crash_site);
// Ends the run for good once the report is out.
__attribute__((noreturn)) void tavo_crash_halt(void);

#ifdef __cplusplus
}
#endif
