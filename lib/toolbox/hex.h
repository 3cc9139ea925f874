#pragma once
// Hexadecimal text to bytes.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

bool hex_char_to_hex_nibble(char c, uint8_t* nibble);
bool hex_char_to_uint8(char hi, char low, uint8_t* value);
// Parses character pairs into consecutive bytes until the text ends, a pair is incomplete (an odd
// last character is ignored) or a pair fails. Answers the result of the last pair (false when none).
bool hex_chars_to_uint8(const char* value_str, uint8_t* value);

#ifdef __cplusplus
}
#endif
