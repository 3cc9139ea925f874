#include "tavo/core/log.h"
#include "tavo/core/log_i.h"
#include "tavo/core/check.h"
#include "tavo/core/container/list.h"
#include "tavo/core/kernel.h"
#include "tavo/core/mutex.h"
#include "tavo/core/string.h"

#include <stdio.h>
#include <string.h>

namespace {

struct TavoLogParams {
    uint8_t log_level; // TavoLogLevel
    TavoMutex* mutex;  // recursive: a handler or a line writer may output again
    tavo::List<TavoLogHandler>* tx_handlers;
};

// Without tavo_log_init (host tools, unit tests) there is no mutex and output is unserialised.
TavoLogParams tavo_log = {TavoLogLevelInfo, nullptr, nullptr};
TavoLogHandlerCallback tavo_log_tap = nullptr;

struct LevelDecoration {
    const char* letter;
    const char* colour;
};

LevelDecoration decoration(TavoLogLevel level) {
    switch(level) {
    case TavoLogLevelError: return {"E", "\x1b[0;31m"};
    case TavoLogLevelWarn: return {"W", "\x1b[0;33m"};
    case TavoLogLevelInfo: return {"I", "\x1b[0;32m"};
    case TavoLogLevelDebug: return {"D", "\x1b[0;34m"};
    case TavoLogLevelTrace: return {"T", "\x1b[0;35m"};
    default: return {" ", "\x1b[0m"};
    }
}

bool same_handler(const TavoLogHandler& a, const TavoLogHandler& b) {
    return a.callback == b.callback && a.context == b.context;
}

void emit(const uint8_t* data, size_t size) {
    if(tavo_log_tap) tavo_log_tap(data, size, nullptr);
    if(!tavo_log.tx_handlers) return;
    tavo_log.tx_handlers->for_each([&](const TavoLogHandler& h) { h.callback(data, size, h.context); });
}

// Before the scheduler starts only one context runs and no task exists to own the lock, so output
// goes out unlocked (the lock is always free then).
bool uses_lock() {
    return tavo_log.mutex && tavo_kernel_is_started();
}

bool lock() {
    if(!uses_lock()) return true;
    return tavo_mutex_acquire(tavo_log.mutex, TavoWaitForever) == TavoStatusOk;
}

void unlock() {
    if(uses_lock()) tavo_check(tavo_mutex_release(tavo_log.mutex) == TavoStatusOk);
}

} // namespace

void tavo_log_set_tap(TavoLogHandlerCallback tap) {
    tavo_log_tap = tap;
}

void tavo_log_init(void) {
    tavo_log.log_level = TavoLogLevelInfo;
    tavo_log.mutex = tavo_mutex_alloc(TavoMutexTypeRecursive);
    if(tavo_log.tx_handlers) tavo_log.tx_handlers->clear();
    else tavo_log.tx_handlers = tavo::node_new<tavo::List<TavoLogHandler>>();
}

void tavo_log_set_level(TavoLogLevel level) {
    tavo_check((unsigned)level <= TavoLogLevelTrace);
    tavo_log.log_level = level == TavoLogLevelDefault ? TavoLogLevelInfo : level;
}

TavoLogLevel tavo_log_get_level(void) {
    return (TavoLogLevel)tavo_log.log_level;
}

bool tavo_log_add_handler(TavoLogHandler handler) {
    tavo_check(handler.callback);
    // Host tools and unit tests register handlers without running the start-up.
    if(!tavo_log.tx_handlers) tavo_log.tx_handlers = tavo::node_new<tavo::List<TavoLogHandler>>();
    tavo_check(lock());
    bool added = !tavo_log.tx_handlers->find_if([&](const TavoLogHandler& h) { return same_handler(h, handler); });
    if(added) tavo_log.tx_handlers->push_back(handler);
    unlock();
    return added;
}

bool tavo_log_remove_handler(TavoLogHandler handler) {
    if(!tavo_log.tx_handlers) return false;
    tavo_check(lock());
    bool removed = tavo_log.tx_handlers->erase_if([&](const TavoLogHandler& h) { return same_handler(h, handler); }) > 0;
    unlock();
    return removed;
}

void tavo_log_tx(const uint8_t* data, size_t size) {
    if(!uses_lock()) {
        emit(data, size);
    } else if(tavo_kernel_is_irq_or_masked()) {
        // Never wait here: output is dropped while a thread is writing.
        if(!tavo_mutex_get_owner(tavo_log.mutex)) emit(data, size);
    } else {
        tavo_check(lock());
        emit(data, size);
        unlock();
    }
}

void tavo_log_puts(const char* text) {
    tavo_check(text);
    tavo_log_tx(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

void tavo_log_putu32(uint32_t value) {
    char text[11];
    char* p = text + sizeof(text) - 1;
    *p = '\0';
    do {
        *--p = (char)('0' + value % 10);
        value /= 10;
    } while(value);
    tavo_log_puts(p);
}

void tavo_log_puthex32(uint32_t value) {
    char text[9];
    char* p = text + sizeof(text) - 1;
    *p = '\0';
    do {
        *--p = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while(value);
    tavo_log_puts(p);
}

void tavo_log_print_format_va(TavoLogLevel level, const char* tag, const char* format, va_list args) {
    if((unsigned)level > tavo_log.log_level) return;
    // From an interrupt the lock is refused, so formatted lines are dropped there.
    if(!lock()) return;
    LevelDecoration d = decoration(level);
    if(tavo_kernel_is_isr()) {
        // Only before the scheduler runs does an interrupt get this far; the heap refuses interrupts,
        // so the line is built on the stack (a longer message is cut short).
        char text[160];
        snprintf(text, sizeof(text), "%lu %s[%s][%s] \x1b[0m", (unsigned long)tavo_get_tick(), d.colour, d.letter, tag);
        tavo_log_puts(text);
        vsnprintf(text, sizeof(text), format, args);
        tavo_log_puts(text);
    } else {
        TavoString* line = tavo_string_alloc();
        tavo_string_printf(line, "%lu %s[%s][%s] \x1b[0m", (unsigned long)tavo_get_tick(), d.colour, d.letter, tag);
        tavo_log_puts(tavo_string_get_cstr(line));
        tavo_string_vprintf(line, format, args);
        tavo_log_puts(tavo_string_get_cstr(line));
        tavo_string_free(line);
    }
    tavo_log_puts("\r\n");
    unlock();
}

void tavo_log_print_format(TavoLogLevel level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    tavo_log_print_format_va(level, tag, format, args);
    va_end(args);
}
