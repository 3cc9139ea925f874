/*
 * Formats log lines and assertion messages and hands them to the print callback kept in the global
 * state; with no callback set, log output is dropped.
 */
#include "lv_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "../core/lv_global.h"

void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb) { lv_global()->log_print_cb = print_cb; }

static void log_print(lv_log_level_t level, const char* func, const char* format, va_list va) {
    static const char* const level_names[] = {"Trace", "Info", "Warn", "Error", "User"};
    char msg[160];
    // A message longer than 159 characters is cut, and the finished line is cut at 223.
    vsnprintf(msg, sizeof(msg), format, va);
    char line[224];
    // level indexes level_names; lv_log_add passes on only levels below LV_LOG_LEVEL_NONE.
    snprintf(line, sizeof(line), "[%s] %s: %s\n", level_names[level], func, msg);
    if(lv_global()->log_print_cb) lv_global()->log_print_cb(level, line);
}

void lv_log_add(lv_log_level_t level, const char* func, const char* format, ...) {
    // Drops levels below the compiled threshold and those at LV_LOG_LEVEL_NONE or above.
    if(level < LV_LOG_LEVEL || level >= LV_LOG_LEVEL_NONE) return;
    va_list va;
    va_start(va, format);
    log_print(level, func, format, va);
    va_end(va);
}

void lv_assert_failed(const char* expr, const char* func) {
    char msg[160];
    snprintf(msg, sizeof(msg), "[Error] %s: assertion failed: %s\n", func, expr);
    if(lv_global()->log_print_cb) lv_global()->log_print_cb(LV_LOG_LEVEL_ERROR, msg);
    // Aborts even when no callback has printed the message.
    abort();
}
