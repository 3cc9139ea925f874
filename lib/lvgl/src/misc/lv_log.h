/*
 * Declares the log levels, the print callback, per-level log macros that pass the calling
 * function's name, and assertion macros that stop the program on failure.
 */
#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Levels rise in severity, and lv_log_add filters them with ordered comparisons, so their order
// matters.
#define LV_LOG_LEVEL_TRACE 0
#define LV_LOG_LEVEL_INFO 1
#define LV_LOG_LEVEL_WARN 2
#define LV_LOG_LEVEL_ERROR 3
#define LV_LOG_LEVEL_USER 4
#define LV_LOG_LEVEL_NONE 5
typedef int8_t lv_log_level_t;

// Receives one finished line, ending in a newline.
typedef void (*lv_log_print_g_cb_t)(lv_log_level_t level, const char* buf);

void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb);
// The format attribute lets the compiler check the arguments against the printf-style format.
void lv_log_add(lv_log_level_t level, const char* func, const char* format, ...) __attribute__((format(printf, 3, 4)));

#define LV_LOG_TRACE(...) lv_log_add(LV_LOG_LEVEL_TRACE, __func__, __VA_ARGS__)
#define LV_LOG_INFO(...) lv_log_add(LV_LOG_LEVEL_INFO, __func__, __VA_ARGS__)
#define LV_LOG_WARN(...) lv_log_add(LV_LOG_LEVEL_WARN, __func__, __VA_ARGS__)
#define LV_LOG_ERROR(...) lv_log_add(LV_LOG_LEVEL_ERROR, __func__, __VA_ARGS__)
#define LV_LOG_USER(...) lv_log_add(LV_LOG_LEVEL_USER, __func__, __VA_ARGS__)

// Misuse of the library stops the program: the log line names the failed expression.
void lv_assert_failed(const char* expr, const char* func) __attribute__((noreturn));
// The do-while wrapper makes the macro a single statement, safe after an unbraced if;
// __builtin_expect marks failure as unlikely.
#define LV_ASSERT(expr)                                      \
    do {                                                     \
        if(__builtin_expect(!(expr), 0)) lv_assert_failed(#expr, __func__); \
    } while(0)
#define LV_ASSERT_NULL(p) LV_ASSERT((p) != NULL)
#define LV_ASSERT_MALLOC(p) LV_ASSERT((p) != NULL)
// Checks only that obj is non-null.
#define LV_ASSERT_OBJ(obj, class_p) LV_ASSERT((obj) != NULL)

#ifdef __cplusplus
}
#endif
