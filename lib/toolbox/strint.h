#pragma once
// Strict number parsing: white space, one sign, a base prefix, digits, and overflow detection.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    StrintParseNoError = 0,
    StrintParseSignError = 1,
    StrintParseAbsentError = 2,
    StrintParseOverflowError = 3,
} StrintParseError;

// `base` 0 takes the base from the prefix ("0x" 16, "0b" 2, "0" 8, else 10); any other base is used
// instead, the prefix still being skipped. `end` (may be null) receives the first character not taken.
StrintParseError strint_to_uint64_internal(
    const char* str,
    char** end,
    uint64_t* abs_out,
    bool* negative_out,
    uint8_t base,
    uint64_t max_abs_negative,
    uint64_t max_positive);

// Unsigned 32-bit, no sign allowed; `out` and `end` may be null.
StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base);

#ifdef __cplusplus
}
#endif
