#pragma once
// Fatal checks: every violated precondition ends in the crash report and halts for good.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Message codes carried to the crash routine in place of a text.
#define TAVO_CRASH_CODE_NONE ((const char*)0)
#define TAVO_CRASH_CODE_ASSERT ((const char*)1)
#define TAVO_CRASH_CODE_CHECK ((const char*)2)

// Prints the crash report for `message` (a text or one of the codes above) and halts; never returns.
__attribute__((noreturn)) void __tavo_crash(const char* message);
__attribute__((noreturn)) void __tavo_crash_implementation(const char* message);

// Called near the end of the crash report; the default prints a one-line notice.
void tavo_crash_handler(void);

#ifdef __cplusplus
}
#endif

#define tavo_crash(message) __tavo_crash(message)
#define tavo_check(condition)                          \
    do {                                               \
        if(__builtin_expect(!(condition), 0)) {        \
            __tavo_crash(TAVO_CRASH_CODE_CHECK);       \
        }                                              \
    } while(0)
#define tavo_assert(condition)                         \
    do {                                               \
        if(__builtin_expect(!(condition), 0)) {        \
            __tavo_crash(TAVO_CRASH_CODE_ASSERT);      \
        }                                              \
    } while(0)
