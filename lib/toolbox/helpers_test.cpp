/*
 * Pins the behaviour of three small parsers: strint_to_uint32 with its base taken from a prefix or
 * given, hex_chars_to_uint8 on full, odd and bad text, and the weighting in dsp_low_pass.
 */
#include "toolbox/dsp.h"
#include "toolbox/hex.h"
#include "toolbox/strint.h"

#include <gtest/gtest.h>

#include <string>

TEST(Strint, ParsesAsUnsigned32WithBaseFromPrefix) {
    struct Case {
        const char* text;
        StrintParseError error;
        uint32_t value;
        size_t end; // index of the first character not taken
    };
    // With base 0, leading spaces are skipped, 0x or 0X means hexadecimal, a leading 0 means octal
    // and 0b means binary. "09" stops after the 0 because 9 is no octal digit, and a bare "0x"
    // counts as no number.
    const Case cases[] = {
        {"  42abc", StrintParseNoError, 42, 4},
        {"0x1F", StrintParseNoError, 31, 4},
        {"0X1f", StrintParseNoError, 31, 4},
        {"010", StrintParseNoError, 8, 3},
        {"0b101", StrintParseNoError, 5, 5},
        {"0", StrintParseNoError, 0, 1},
        {"+7", StrintParseNoError, 7, 2},
        {"4294967295", StrintParseNoError, 4294967295u, 10},
        {"09", StrintParseNoError, 0, 1},
        {"-1", StrintParseSignError, 0, 0},
        {"+-1", StrintParseSignError, 0, 0},
        {"4294967296", StrintParseOverflowError, 0, 0},
        {"", StrintParseAbsentError, 0, 0},
        {"x", StrintParseAbsentError, 0, 0},
        {"0x", StrintParseAbsentError, 0, 0},
    };
    for(const Case& c : cases) {
        uint32_t value = 0;
        char* end = nullptr;
        EXPECT_EQ(strint_to_uint32(c.text, &end, &value, 0), c.error) << c.text;
        // Value and end are checked only on success.
        if(c.error == StrintParseNoError) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
        }
    }
}

TEST(Strint, ExplicitBaseOverridesPrefix) {
    uint32_t value = 0;
    // The 0x prefix is still passed over, and the digits 10 are read in base 10; the end pointer
    // may be null.
    EXPECT_EQ(strint_to_uint32("0x10", nullptr, &value, 10), StrintParseNoError);
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(strint_to_uint32("100:rest", nullptr, &value, 10), StrintParseNoError);
    EXPECT_EQ(value, 100u);
}

TEST(Hex, ParsesPairsUntilTheTextEndsOrFails) {
    uint8_t bytes[4] = {};
    EXPECT_TRUE(hex_chars_to_uint8("0aFf", bytes));
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_FALSE(hex_chars_to_uint8("0g", bytes));
    EXPECT_FALSE(hex_chars_to_uint8("", bytes));
    uint8_t odd[2] = {};
    // "123" fills one byte; the odd 3 is ignored, so odd[1] keeps its 0.
    EXPECT_TRUE(hex_chars_to_uint8("123", odd));
    EXPECT_EQ(odd[0], 0x12);
    EXPECT_EQ(odd[1], 0);
    uint8_t nibble = 0;
    EXPECT_FALSE(hex_char_to_hex_nibble('G', &nibble));
}

TEST(Dsp, LowPassWeighsThePreviousOutput) {
    // Both cases fit input × (1 − weight) + previous × weight: 10 × 0.25 + 0 × 0.75 = 2.5.
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 0.0f, 0.75f), 2.5f);
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 4.0f, 0.0f), 10.0f);
}
