/*
 * Converts hexadecimal text to values: a nibble per character, a byte per pair, and a run of bytes
 * from a string, each step built on the one before.
 */
#include "toolbox/hex.h"

#include "tavo/core/check.h"

bool hex_char_to_hex_nibble(char c, uint8_t* nibble) {
    tavo_check(nibble);
    if(c >= '0' && c <= '9') {
        *nibble = (uint8_t)(c - '0');
    } else if(c >= 'A' && c <= 'F') {
        *nibble = (uint8_t)(c - 'A' + 10);
    } else if(c >= 'a' && c <= 'f') {
        *nibble = (uint8_t)(c - 'a' + 10);
    } else {
        // On any other character, *nibble is left as it was.
        return false;
    }
    return true;
}

bool hex_char_to_uint8(char hi, char low, uint8_t* value) {
    tavo_check(value);
    uint8_t hi_nibble = 0;
    uint8_t low_nibble = 0;
    // For example, 'F' and 'f' give nibbles 15 and 15, which combine to 0xFF; on a bad character
    // *value is untouched.
    if(!hex_char_to_hex_nibble(hi, &hi_nibble) || !hex_char_to_hex_nibble(low, &low_nibble)) return false;
    *value = (uint8_t)((hi_nibble << 4) | low_nibble);
    return true;
}

bool hex_chars_to_uint8(const char* value_str, uint8_t* value) {
    tavo_check(value_str && value);
    bool result = false;
    while(value_str[0] != '\0' && value_str[1] != '\0') {
        result = hex_char_to_uint8(value_str[0], value_str[1], value);
        if(!result) break;
        value++;
        value_str += 2;
    }
    // Bytes from pairs before a failing one stay written, and the buffer needs room for
    // strlen(value_str) / 2 bytes.
    return result;
}
