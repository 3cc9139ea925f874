#include "tavo/core/log.h"

#include <gtest/gtest.h>
#include <string>

namespace {
void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}
} // namespace

TEST(TavoLog, LineHasStampColourLetterTagAndCrLf) {
    tavo_log_init();
    std::string out;
    ASSERT_TRUE(tavo_log_add_handler({capture, &out}));
    EXPECT_FALSE(tavo_log_add_handler({capture, &out}));
    tavo_log_print_format(TavoLogLevelInfo, "TavoThread", "hello %d", 7);
    tavo_log_print_format(TavoLogLevelDebug, "TavoThread", "dropped");
    EXPECT_EQ(out, "0 \x1b[0;32m[I][TavoThread] \x1b[0mhello 7\r\n");
    EXPECT_TRUE(tavo_log_remove_handler({capture, &out}));
}
