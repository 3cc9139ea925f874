/*
 * Exercises the TavoString C API through gtest. Each test builds strings with the Str holder,
 * edits them through the public calls and checks sizes, text, search indexes, printf return values
 * and, for the small-string case, whether the buffer pointer changes. The death test expects every
 * failed precondition to exit with code 2 and print the condition that failed.
 */
#include "tavo/core/string.h"

#include <gtest/gtest.h>

namespace {

// Owns one TavoString for the scope of a test. text() copies the current bytes into a std::string,
// so EXPECT_EQ compares contents and not pointers.
struct Str {
    explicit Str(const char* text = "") : s(tavo_string_alloc_set_str(text)) {}
    ~Str() { tavo_string_free(s); }
    std::string text() const { return tavo_string_get_cstr(s); }
    TavoString* s;
};


TEST(TavoString, NewStringIsEmptyWithATerminatedText) {
    TavoString* s = tavo_string_alloc();
    EXPECT_EQ(tavo_string_size(s), 0u);
    EXPECT_TRUE(tavo_string_empty(s));
    ASSERT_NE(tavo_string_get_cstr(s), nullptr);
    EXPECT_STREQ(tavo_string_get_cstr(s), "");
    tavo_string_free(s);
}

// The empty string's pointer is kept after appending 6 bytes, so "abcdef" plus its terminator
// still fits in the object's own storage. 7 bytes give a new pointer, and reset brings back the
// first one.
TEST(TavoString, SevenBytesMoveToTheHeapAndResetReturnsInline) {
    Str s;
    const char* inline_text = tavo_string_get_cstr(s.s);
    tavo_string_cat_str(s.s, "abcdef");
    EXPECT_EQ(tavo_string_get_cstr(s.s), inline_text);
    tavo_string_reset(s.s);
    tavo_string_cat_str(s.s, "1234567");
    EXPECT_NE(tavo_string_get_cstr(s.s), inline_text);
    EXPECT_EQ(s.text(), "1234567");
    tavo_string_reset(s.s);
    EXPECT_EQ(tavo_string_get_cstr(s.s), inline_text);
    EXPECT_EQ(s.text(), "");
}

TEST(TavoString, Searches) {
    Str s("abcabc");
    EXPECT_EQ(tavo_string_search_char(s.s, 'c', 0), 2u);
    EXPECT_EQ(tavo_string_search_char(s.s, 'c', 3), 5u);
    EXPECT_EQ(tavo_string_search_char(s.s, 'z', 0), TAVO_STRING_NOT_FOUND);
    EXPECT_EQ(TAVO_STRING_NOT_FOUND, (size_t)-1);
    // Gives the last 'a' at or after index 0, which is 3. From index 4 no 'a' remains, so the
    // result is NOT_FOUND.
    EXPECT_EQ(tavo_string_search_rchar(s.s, 'a', 0), 3u);
    EXPECT_EQ(tavo_string_search_rchar(s.s, 'a', 4), TAVO_STRING_NOT_FOUND);
    EXPECT_EQ(tavo_string_search_str(s.s, "bc", 2), 4u);
    // A start equal to the size (6) is allowed and yields NOT_FOUND. Start 4 on "abc" in the death
    // test below exceeds the size and crashes instead.
    EXPECT_EQ(tavo_string_search_str(s.s, "a", 6), TAVO_STRING_NOT_FOUND);
}

// Each call breaks a precondition: start 4 on size 3, index 3 equal to size 3, and a reservation
// of 0. Each must exit with code 2 and print the failed condition.
TEST(TavoStringDeath, StartBeyondTheLengthCrashesNamingTheCondition) {
    Str s("abc");
    EXPECT_EXIT(tavo_string_search_char(s.s, 'a', 4), ::testing::ExitedWithCode(2), "start <= s->size");
    EXPECT_EXIT(tavo_string_get_char(s.s, 3), ::testing::ExitedWithCode(2), "index < s->size");
    EXPECT_EXIT(tavo_string_reserve(s.s, 0), ::testing::ExitedWithCode(2), "alloc > 0");
}

TEST(TavoString, LeftRightTrimReplace) {
    Str s("abcdef");
    tavo_string_right(s.s, 3);
    EXPECT_EQ(s.text(), "def");
    tavo_string_set_str(s.s, "abcdef");
    tavo_string_left(s.s, 3);
    EXPECT_EQ(s.text(), "abc");
    // A count past the size keeps the whole text for left, and empties it for right.
    tavo_string_left(s.s, 10);
    EXPECT_EQ(s.text(), "abc");
    tavo_string_right(s.s, 10);
    EXPECT_EQ(s.text(), "");

    tavo_string_set_str(s.s, "  \r value \r\n");
    // Every leading and trailing byte in the set goes, including the single space next to "value".
    // A string made only of set bytes ends up empty.
    tavo_string_trim(s.s, " \r\n");
    EXPECT_EQ(s.text(), "value");
    tavo_string_set_str(s.s, " \r\n");
    tavo_string_trim(s.s, " \r\n");
    EXPECT_EQ(s.text(), "");

    tavo_string_set_str(s.s, "/ext/apps/x");
    tavo_string_replace_at(s.s, 1, 3, "data");
    EXPECT_EQ(s.text(), "/data/apps/x");
    // The replacement text points into the string being rewritten ("apps/x" at offset 6), and the
    // whole range is replaced, so the call must cope with overlapping input.
    tavo_string_replace_at(s.s, 0, tavo_string_size(s.s), tavo_string_get_cstr(s.s) + 6);
    EXPECT_EQ(s.text(), "apps/x");
}

TEST(TavoString, PrintfGrowsAndCatPrintfReturnsTheAppendedLength) {
    Str s("keep ");
    std::string long_text(300, 'x');
    // printf replaces the earlier "keep " and returns the full length: 300 + 1 + 2 = 303.
    EXPECT_EQ(tavo_string_printf(s.s, "%s-%d", long_text.c_str(), 42), 303);
    EXPECT_EQ(s.text(), long_text + "-42");
    tavo_string_set_str(s.s, "n=");
    // cat_printf returns only the appended length, "0007" = 4, not the total of 6.
    EXPECT_EQ(tavo_string_cat_printf(s.s, "%04d", 7), 4);
    EXPECT_EQ(s.text(), "n=0007");
    TavoString* made = tavo_string_alloc_printf("%s/%s", "a", "b");
    EXPECT_STREQ(tavo_string_get_cstr(made), "a/b");
    tavo_string_free(made);
}

TEST(TavoString, CatOfItselfAndComparisons) {
    Str s("ab");
    // Appending a string to itself doubles it each time: "ab", then "abab", then "abababab".
    tavo_string_cat(s.s, s.s);
    tavo_string_cat(s.s, s.s);
    EXPECT_EQ(s.text(), "abababab");
    tavo_string_push_back(s.s, '!');
    EXPECT_TRUE(tavo_string_start_with_str(s.s, "abab"));
    EXPECT_TRUE(tavo_string_end_with_str(s.s, "b!"));
    // A suffix of 11 bytes, longer than the 9-byte string, gives false.
    EXPECT_FALSE(tavo_string_end_with_str(s.s, "x!abababab!"));
    Str other("abababab!");
    EXPECT_EQ(tavo_string_cmp(s.s, other.s), 0);
    EXPECT_LT(tavo_string_cmp_str(s.s, "b"), 0);
    tavo_string_set(other.s, s.s);
    EXPECT_EQ(other.text(), s.text());
}

} // namespace
