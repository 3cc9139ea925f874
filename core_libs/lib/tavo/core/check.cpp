/*
 * Produces the crash report and halts. tavo_crash_from gathers the running state into a report,
 * saves the raw message and registers where a debugger can read them, turns message codes into
 * text, writes the report to the log, then halts. The C library's abort and assertion-failure
 * routines are routed into the same crash path.
 */
#include "tavo/core/check.h"
#include "tavo/core/check_i.h"
#include "tavo/core/board.h"
#include "tavo/core/log.h"

// Weak, so the image may define its own. It runs after the heap figures are printed and before the
// halt notice.
extern "C" __attribute__((weak)) void tavo_crash_handler(void) {
    tavo_log_puts("No additional crash handler defined.\r\n");
}

const char* tavo_crash_message_text(const char* message) {
    // Codes are compared by pointer value, so a null message reads "Fatal Error"; any pointer
    // other than the three codes is printed as text.
    if(message == TAVO_CRASH_CODE_NONE) return "Fatal Error";
    if(message == TAVO_CRASH_CODE_ASSERT) return "tavo_assert failed";
    if(message == TAVO_CRASH_CODE_CHECK) return "tavo_check failed";
    return message;
}

void tavo_crash_report_write(const TavoCrashReport* report) {
    tavo_log_puts("\r\n\x1b[0;31m[CRASH]");
    // A non-zero IPSR means the crash happened in an exception handler. The board's table names
    // it; if it has no name, the number is printed instead.
    if(report->exception) {
        const char* name = tavo_board()->exception_name(report->exception);
        tavo_log_puts("[ISR ");
        if(name) tavo_log_puts(name);
        else tavo_log_putu32(report->exception);
        tavo_log_puts("] ");
    } else if(report->task_name) {
        tavo_log_puts("[");
        tavo_log_puts(report->task_name);
        tavo_log_puts("] ");
    } else {
        tavo_log_puts("[main] ");
    }
    tavo_log_puts(report->message);
    // Entries 0 to 11 are r0 to r11; entry 12 is lr, printed separately below.
    for(uint32_t n = 0; n < 12; n++) {
        tavo_log_puts("\r\n\tr");
        tavo_log_putu32(n);
        tavo_log_puts(" : ");
        tavo_log_puthex32(report->registers[n]);
    }
    tavo_log_puts("\r\n\tlr : ");
    tavo_log_puthex32(report->registers[12]);
    // The stack watermark is printed only in thread mode once a task exists; in a handler or
    // before the first task there is no task stack to report.
    if(!report->exception && report->task_name) {
        tavo_log_puts("\r\n\tstack watermark: ");
        tavo_log_putu32(report->stack_watermark);
    }
    tavo_log_puts("\r\n\t     heap total: ");
    tavo_log_putu32((uint32_t)report->heap_total);
    tavo_log_puts("\r\n\t      heap free: ");
    tavo_log_putu32((uint32_t)report->heap_free);
    tavo_log_puts("\r\n\t heap watermark: ");
    tavo_log_putu32((uint32_t)report->heap_watermark);
    tavo_log_puts("\r\n\n");
    tavo_crash_handler();
    tavo_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
    tavo_log_puts("\x1b[0m\r\n");
}

// The crash state a debugger finds after the halt.
extern "C" {
const char* __tavo_check_message;
uint32_t __tavo_check_registers[13]; // r0..r11, lr
}

void tavo_crash_from(const char* message, const void* crash_site) {
    TavoCrashReport report = {};
    tavo_crash_report_gather(&report, crash_site);
    // The stored message is the raw one (possibly a code), saved before it is turned into text.
    __tavo_check_message = message;
    // All 13 entries, r0 to r11 and lr, are copied so a debugger attached after the halt finds
    // them.
    for(uint32_t n = 0; n < 13; n++) __tavo_check_registers[n] = report.registers[n];
    report.message = tavo_crash_message_text(message);
    tavo_crash_report_write(&report);
    tavo_crash_halt();
}

// The C library's last resorts end in the crash report too. In the simulator build these definitions
// carry the image's renamed symbols (libc_redirect.h), so the host process keeps its own.
extern "C" void abort(void) {
    // Any abort is reported with this fixed text.
    tavo_crash("AbortHandler");
}

#if defined(VELMORA_TARGET_SIM)
// File, line and function are dropped; only the assertion text reaches the report.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept {
    (void)file;
    (void)line;
    (void)function;
    tavo_crash(assertion);
}
#else
// This build's variant takes the same four values in a different order; again only the assertion
// text is kept.
extern "C" void __assert_func(const char* file, int line, const char* function, const char* assertion) {
    (void)file;
    (void)line;
    (void)function;
    tavo_crash(assertion);
}
#endif
