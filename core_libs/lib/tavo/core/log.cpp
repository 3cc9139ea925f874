// Early log: formats lines and hands them to the registered handlers.
// The core runtime's log (mutex, tick stamps, thread-aware raw output) replaces this.
#include "tavo/core/log.h"
#include "tavo/core/check.h"

#include <stdio.h>
#include <string.h>

namespace {
constexpr int kMaxHandlers = 8;
TavoLogHandler handlers[kMaxHandlers];
int handler_count = 0;
TavoLogLevel log_level = TavoLogLevelInfo;

const char* level_letter(TavoLogLevel level) {
    switch(level) {
    case TavoLogLevelError: return "E";
    case TavoLogLevelWarn: return "W";
    case TavoLogLevelInfo: return "I";
    case TavoLogLevelDebug: return "D";
    case TavoLogLevelTrace: return "T";
    default: return " ";
    }
}

const char* level_colour(TavoLogLevel level) {
    switch(level) {
    case TavoLogLevelError: return "\x1b[0;31m";
    case TavoLogLevelWarn: return "\x1b[0;33m";
    case TavoLogLevelInfo: return "\x1b[0;32m";
    case TavoLogLevelDebug: return "\x1b[0;34m";
    case TavoLogLevelTrace: return "\x1b[0;35m";
    default: return "\x1b[0m";
    }
}
} // namespace

extern "C" __attribute__((weak)) uint32_t tavo_log_tick(void) {
    return 0;
}

void tavo_log_init(void) {
    handler_count = 0;
    log_level = TavoLogLevelInfo;
}

void tavo_log_set_level(TavoLogLevel level) {
    tavo_check((unsigned)level <= TavoLogLevelTrace);
    log_level = level == TavoLogLevelDefault ? TavoLogLevelInfo : level;
}

TavoLogLevel tavo_log_get_level(void) {
    return log_level;
}

bool tavo_log_add_handler(TavoLogHandler handler) {
    tavo_check(handler.callback);
    for(int i = 0; i < handler_count; i++) {
        if(handlers[i].callback == handler.callback && handlers[i].context == handler.context) return false;
    }
    tavo_check(handler_count < kMaxHandlers);
    handlers[handler_count++] = handler;
    return true;
}

bool tavo_log_remove_handler(TavoLogHandler handler) {
    bool removed = false;
    for(int i = 0; i < handler_count;) {
        if(handlers[i].callback == handler.callback && handlers[i].context == handler.context) {
            memmove(&handlers[i], &handlers[i + 1], sizeof(handlers[0]) * (handler_count - i - 1));
            handler_count--;
            removed = true;
        } else {
            i++;
        }
    }
    return removed;
}

void tavo_log_tx(const uint8_t* data, size_t size) {
    for(int i = 0; i < handler_count; i++) handlers[i].callback(data, size, handlers[i].context);
}

void tavo_log_puts(const char* text) {
    tavo_check(text);
    tavo_log_tx((const uint8_t*)text, strlen(text));
}

void tavo_log_putu32(uint32_t value) {
    char text[11];
    snprintf(text, sizeof(text), "%lu", (unsigned long)value);
    tavo_log_puts(text);
}

void tavo_log_puthex32(uint32_t value) {
    char text[9];
    snprintf(text, sizeof(text), "%lx", (unsigned long)value);
    tavo_log_puts(text);
}

void tavo_log_print_format_va(TavoLogLevel level, const char* tag, const char* format, va_list args) {
    if(level > log_level) return;
    char header[64];
    snprintf(header, sizeof(header), "%lu %s[%s][%s] \x1b[0m", (unsigned long)tavo_log_tick(),
             level_colour(level), level_letter(level), tag);
    tavo_log_puts(header);
    char body[256];
    vsnprintf(body, sizeof(body), format, args);
    tavo_log_puts(body);
    tavo_log_puts("\r\n");
}

void tavo_log_print_format(TavoLogLevel level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    tavo_log_print_format_va(level, tag, format, args);
    va_end(args);
}
