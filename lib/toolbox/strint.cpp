/*
 * Parses an integer from text. It skips leading white space, takes at most one sign, skips a base
 * prefix (using it when the base is 0), then accumulates digits. Each digit is checked against a
 * limit the caller gives separately for negative and positive values. The 32-bit wrapper forbids
 * any sign by passing a zero negative limit and caps values at UINT32_MAX.
 */
#include "toolbox/strint.h"

#include "tavo/core/check.h"

namespace {
bool is_space(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

int digit_value(char c) {
    if(c >= '0' && c <= '9') return c - '0';
    if(c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if(c >= 'a' && c <= 'z') return c - 'a' + 10;
    // 99 is above every base, so any other character ends the digit loop.
    return 99;
}
} // namespace

StrintParseError strint_to_uint64_internal(
    const char* str,
    char** end,
    uint64_t* abs_out,
    bool* negative_out,
    uint8_t base,
    uint64_t max_abs_negative,
    uint64_t max_positive) {
    tavo_check(str);
    while(is_space(*str)) str++;

    bool negative = false;
    if(*str == '+' || *str == '-') {
        negative = *str == '-';
        str++;
        if(*str == '+' || *str == '-') return StrintParseSignError;
        // A zero negative limit means the caller takes no negative numbers, so a "-" is a sign
        // error rather than a parse of the digits.
        if(negative && max_abs_negative == 0) return StrintParseSignError;
    }

    uint8_t inferred = 10;
    bool octal_prefix = false;
    if(str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) {
        inferred = 16;
        str += 2;
    } else if(str[0] == '0' && (str[1] == 'b' || str[1] == 'B')) {
        inferred = 2;
        str += 2;
    } else if(str[0] == '0') {
        inferred = 8;
        octal_prefix = true;
        str += 1;
    }
    if(base == 0) base = inferred;

    const uint64_t limit = negative ? max_abs_negative : max_positive;
    uint64_t value = 0;
    bool any = false;
    for(;;) {
        int digit = digit_value(*str);
        if(digit >= base) break;
        // Checks before multiplying so the value cannot wrap. With limit 4294967295 and base 10,
        // value 429496729 accepts digit 5 ((4294967295-5)/10 = 429496729) but rejects digit 6,
        // where the bound drops to 429496728.
        if(value > (limit - (uint64_t)digit) / base) return StrintParseOverflowError;
        value = value * base + (uint64_t)digit;
        any = true;
        str++;
    }
    // The octal prefix alone is the number 0.
    if(!any && !octal_prefix) return StrintParseAbsentError;

    if(abs_out) *abs_out = value;
    if(negative_out) *negative_out = negative;
    if(end) *end = const_cast<char*>(str);
    return StrintParseNoError;
}

StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base) {
    uint64_t value = 0;
    StrintParseError error = strint_to_uint64_internal(str, end, &value, nullptr, base, 0, UINT32_MAX);
    // The result is stored only on success, so `out` is untouched on any error.
    if(error == StrintParseNoError && out) *out = (uint32_t)value;
    return error;
}
