#pragma once
// The log: levelled, tagged, coloured lines handed to registered output handlers. The log owns no
// device; the serial layer registers the handler that feeds the log UART.
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TavoLogLevelDefault = 0,
    TavoLogLevelNone = 1,
    TavoLogLevelError = 2,
    TavoLogLevelWarn = 3,
    TavoLogLevelInfo = 4,
    TavoLogLevelDebug = 5,
    TavoLogLevelTrace = 6,
} TavoLogLevel;

typedef void (*TavoLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

typedef struct {
    TavoLogHandlerCallback callback;
    void* context;
} TavoLogHandler;

void tavo_log_init(void);
// Default is stored as Info.
void tavo_log_set_level(TavoLogLevel level);
TavoLogLevel tavo_log_get_level(void);
// False when an equal handler (same callback and context) is already registered.
bool tavo_log_add_handler(TavoLogHandler handler);
// Removes every equal handler; false when there was none.
bool tavo_log_remove_handler(TavoLogHandler handler);
void tavo_log_print_format(TavoLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void tavo_log_print_format_va(TavoLogLevel level, const char* tag, const char* format, va_list args);
// Raw output to every handler; usable from interrupts and with interrupts masked (dropped while a
// thread is writing).
void tavo_log_tx(const uint8_t* data, size_t size);
void tavo_log_puts(const char* text);
void tavo_log_putu32(uint32_t value);
// Lowercase hexadecimal without prefix or leading zeros.
void tavo_log_puthex32(uint32_t value);

#ifdef __cplusplus
}
#endif

#define TAVO_LOG_E(tag, ...) tavo_log_print_format(TavoLogLevelError, tag, __VA_ARGS__)
#define TAVO_LOG_W(tag, ...) tavo_log_print_format(TavoLogLevelWarn, tag, __VA_ARGS__)
#define TAVO_LOG_I(tag, ...) tavo_log_print_format(TavoLogLevelInfo, tag, __VA_ARGS__)
#define TAVO_LOG_D(tag, ...) tavo_log_print_format(TavoLogLevelDebug, tag, __VA_ARGS__)
#define TAVO_LOG_T(tag, ...) tavo_log_print_format(TavoLogLevelTrace, tag, __VA_ARGS__)
