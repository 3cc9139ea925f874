// Early crash routine: prints the message and ends the process with the crash exit code.
// The full report (context, registers, stack and heap lines) replaces this with the core runtime.
#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <stdlib.h>
#include <unistd.h>

extern "C" __attribute__((weak)) void tavo_crash_handler(void) {
    tavo_log_puts("No additional crash handler defined.\r\n");
}

extern "C" void __tavo_crash(const char* message) {
    if(message == TAVO_CRASH_CODE_NONE) message = "Fatal Error";
    else if(message == TAVO_CRASH_CODE_ASSERT) message = "tavo_assert failed";
    else if(message == TAVO_CRASH_CODE_CHECK) message = "tavo_check failed";
    tavo_log_puts("\r\n\x1b[0;31m[CRASH][main] ");
    tavo_log_puts(message);
    tavo_log_puts("\r\n");
    tavo_crash_handler();
    tavo_log_puts("\r\nSystem halted. Connect debugger for more info\r\n\x1b[0m\r\n");
    // Death tests and the simulator read the report from standard error as well.
    (void)!write(2, message, __builtin_strlen(message));
    (void)!write(2, "\n", 1);
    _exit(2);
}
