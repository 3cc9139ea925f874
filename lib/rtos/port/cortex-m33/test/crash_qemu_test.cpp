// The core runtime's crash routine on the emulated Cortex-M33. The semihosting argument picks the
// case: `overflow` (a task overruns its stack: PSPLIM raises the UsageFault, whose handler prints its
// stack-overflow line and crashes with the report), `registers` (a failed check reports r0-r11 and
// lr as the crash routine found them). The crash handler hook checks the report so far and ends the
// run with the result.
#include "board_an505.h"

#include "FreeRTOS.h"
#include "task.h"

#include "tavo/core/check.h"
#include "tavo/core/log_i.h"

#include <string.h>

namespace {

char report[4096];
size_t report_size;
const char* const* expected;

void tap(const uint8_t* data, size_t size, void*) {
    char chunk[129];
    while(size > 0) {
        size_t n = size < sizeof(chunk) - 1 ? size : sizeof(chunk) - 1;
        memcpy(chunk, data, n);
        chunk[n] = '\0';
        board_puts(chunk);
        if(report_size + n < sizeof(report)) {
            memcpy(report + report_size, data, n);
            report_size += n;
            report[report_size] = '\0';
        }
        data += n;
        size -= n;
    }
}

StaticTask_t tcb;
StackType_t small_stack[96];
StackType_t stack[512];

// Known values in r4-r11, then a failed check from this very frame.
void failing_check(void*) {
    __asm volatile("ldr r4, =0x44444444\n ldr r5, =0x55555555\n ldr r6, =0x66666666\n ldr r7, =0x77777777\n"
                   "ldr r8, =0x88888888\n ldr r9, =0x99999999\n ldr r10, =0xaaaaaaaa\n ldr r11, =0xbbbbbbbb\n"
                   "movs r0, #2\n bl __tavo_crash\n" ::
                       : "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "lr", "memory");
}

const char* const kOverflow[] = {"\r\n\x1b[0;31mUsage fault\r\n - stack overflow\r\n", "[CRASH][ISR UsageFault] UsageFault",
                                 nullptr};
const char* const kRegisters[] = {"[CRASH][checker] tavo_check failed",
                                  "\r\n\tr4 : 44444444\r\n\tr5 : 55555555\r\n\tr6 : 66666666\r\n\tr7 : 77777777"
                                  "\r\n\tr8 : 88888888\r\n\tr9 : 99999999\r\n\tr10 : aaaaaaaa\r\n\tr11 : bbbbbbbb\r\n\tlr : ",
                                  "\r\n\tstack watermark: ", nullptr};

} // namespace

// The report is out up to this hook; the halt that follows would never end the emulator.
extern "C" void tavo_crash_handler(void) {
    bool ok = expected != nullptr;
    for(const char* const* e = expected; e && *e; e++) {
        if(strstr(report, *e) == nullptr) {
            board_puts("\r\nMISSING in the report: ");
            board_puts(*e);
            ok = false;
        }
    }
    board_puts(ok ? "\r\nreport as expected\r\n" : "\r\n");
    board_exit(ok);
}

int main() {
    tavo_log_set_tap(tap);
    const char* group = board_args();
    if(strcmp(group, "overflow") == 0) {
        expected = kOverflow;
        xTaskCreateStatic(board_stack_overflower, "overflow", 96, nullptr, 2, small_stack, &tcb);
    } else if(strcmp(group, "registers") == 0) {
        expected = kRegisters;
        xTaskCreateStatic(failing_check, "checker", 512, nullptr, 2, stack, &tcb);
    } else {
        board_puts("unknown case\r\n");
        return 1;
    }
    vTaskStartScheduler();
    board_puts("the scheduler ended without a crash\r\n");
    return 1;
}
