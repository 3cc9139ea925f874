/*
 * Tests the log's line format per level, level filtering, handler uniqueness and removal, number
 * output, long messages and the crash on an invalid level. Output reaches the `out` string through
 * the handler that `log_capture(&out)` returns.
 */
#include "tavo/core/log.h"
#include "log_capture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class TavoLog : public ::testing::Test {
protected:
    void SetUp() override {
        // Init resets the level to Info and clears any handlers left over from earlier tests.
        tavo_log_init();
        ASSERT_TRUE(tavo_log_add_handler(log_capture(&out)));
    }
    void TearDown() override { tavo_log_remove_handler(log_capture(&out)); }
    std::string out;
};

TEST_F(TavoLog, LineBytesPerLevel) {
    tavo_log_set_level(TavoLogLevelTrace);
    struct Case {
        int level;
        const char* decoration;
    };
    for(Case c : {Case{2, "\x1b[0;31m[E]"}, Case{3, "\x1b[0;33m[W]"}, Case{4, "\x1b[0;32m[I]"}, Case{5, "\x1b[0;34m[D]"},
                  Case{6, "\x1b[0;35m[T]"}, Case{0, "\x1b[0m[ ]"}, Case{1, "\x1b[0m[ ]"}}) {
        out.clear();
        tavo_log_print_format((TavoLogLevel)c.level, "TavoThread", "hello %d", 7);
        // The tick reads 0 here. Levels 0 and 1 fall through to the blank default decoration.
        EXPECT_EQ(out, std::string("0 ") + c.decoration + "[TavoThread] \x1b[0mhello 7\r\n") << c.level;
    }
}

TEST_F(TavoLog, LevelFilter) {
    // At the default Info level (4), Debug (5) is filtered out.
    tavo_log_print_format(TavoLogLevelDebug, "X", "dropped");
    EXPECT_EQ(out, "");
    tavo_log_set_level(TavoLogLevelNone);
    // With the level at None (1), only levels numbered 1 or lower pass, so Default (0) is kept
    // while Error (2) and 9 are dropped.
    tavo_log_print_format(TavoLogLevelError, "X", "dropped");
    tavo_log_print_format(TavoLogLevelDefault, "X", "kept");
    tavo_log_print_format((TavoLogLevel)9, "X", "out of range");
    EXPECT_EQ(out, "0 \x1b[0m[ ][X] \x1b[0mkept\r\n");
    tavo_log_set_level(TavoLogLevelDefault);
    EXPECT_EQ(tavo_log_get_level(), TavoLogLevelInfo);
}

TEST_F(TavoLog, HandlersAreUniqueAndRemovable) {
    // The same capture target counts as an equal handler, so adding it again is refused.
    EXPECT_FALSE(tavo_log_add_handler(log_capture(&out)));
    std::string second;
    EXPECT_TRUE(tavo_log_add_handler(log_capture(&second)));
    tavo_log_puts("x");
    EXPECT_EQ(out, "x");
    EXPECT_EQ(second, "x");
    EXPECT_TRUE(tavo_log_remove_handler(log_capture(&second)));
    EXPECT_FALSE(tavo_log_remove_handler(log_capture(&second)));
    tavo_log_puts("y");
    EXPECT_EQ(second, "x");
}

TEST_F(TavoLog, NumbersWithoutPrefixOrLeadingZeros) {
    // The largest 32-bit values need 10 digits, which fits the 11-byte buffer together with its
    // terminator.
    tavo_log_putu32(4000000000u);
    tavo_log_puts("|");
    tavo_log_putu32(0);
    tavo_log_puts("|");
    tavo_log_puthex32(0x2000ABCDu);
    tavo_log_puts("|");
    tavo_log_puthex32(0x1F);
    tavo_log_puts("|");
    tavo_log_puthex32(0);
    EXPECT_EQ(out, "4000000000|0|2000abcd|1f|0");
}

TEST_F(TavoLog, LongMessagesAreNotCut) {
    std::string body(1000, 'm');
    // 1000 bytes exceed the 160-byte stack buffer, but the task path formats into a growable
    // string, so nothing is cut.
    tavo_log_print_format(TavoLogLevelError, "T", "%s", body.c_str());
    EXPECT_NE(out.find(body + "\r\n"), std::string::npos);
}

TEST(TavoLogDeath, LevelAboveTraceCrashes) {
    // Level 7 fails the range check in `tavo_log_set_level`.
    EXPECT_EXIT(tavo_log_set_level((TavoLogLevel)7), ::testing::ExitedWithCode(2), "tavo_check failed");
}

} // namespace
