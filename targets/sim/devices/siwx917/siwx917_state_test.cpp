// The state file names where the line sequence left the chip, read back as JSON.
#include "siwx917_state.h"
#include "siwx917_test_host.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace sim::siwx917 {
namespace {

using testing::TestHost;

// One row of the table: name becomes the test's suffix, lines drives the chip's lines on a fresh
// host, and the remaining fields are the expected values in the JSON.
struct StateCase {
    const char* name;
    std::function<void(TestHost&)> lines;
    const char* mode;
    const char* reset_line;
    const char* boot_select;
    int firmware_boots;
    int boot_loader_sessions;
};

class Siwx917State : public ::testing::TestWithParam<StateCase> {};

// Each case starts from a new TestHost, so earlier cases cannot affect the counters.
TEST_P(Siwx917State, SaysWhatTheChipRuns) {
    const StateCase& c = GetParam();
    TestHost host;
    c.lines(host);
    std::string text = state_json(host.model());
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    ASSERT_TRUE(root) << text;
    // A missing or non-string key reads as "(missing)" and a missing number reads as -1, so an
    // absent field shows up as a mismatch instead of a crash.
    auto string = [&](const char* key) {
        const char* value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root.get(), key));
        return std::string(value ? value : "(missing)");
    };
    auto number = [&](const char* key) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(root.get(), key);
        return cJSON_IsNumber(item) ? item->valueint : -1;
    };
    EXPECT_EQ(string("mode"), c.mode) << text;
    EXPECT_EQ(string("reset_line"), c.reset_line) << text;
    EXPECT_EQ(string("boot_select"), c.boot_select) << text;
    EXPECT_EQ(number("firmware_boots"), c.firmware_boots) << text;
    EXPECT_EQ(number("boot_loader_sessions"), c.boot_loader_sessions) << text;
    // Exactly five members are expected, which catches keys added without a matching test.
    EXPECT_EQ(cJSON_GetArraySize(root.get()), 5) << text;
}

// Moves the test clock 200 ms ahead and runs every model event due by then.
void settle(TestHost& host) {
    host.clock().run_until(host.clock().now() + 200 * kMs);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Siwx917State,
    ::testing::Values(
        StateCase{"PowerOn", [](TestHost&) {}, "normal", "high", "high", 0, 0},
        StateCase{"ResetHeldLow", [](TestHost& h) { h.model().set_reset_line(false, h.clock().now()); },
                  "held_in_reset", "low", "high", 0, 0},
        // The boot loader keeps running once boot-select is let go again.
        StateCase{"InBootLoader",
                  [](TestHost& h) {
                      // reset_co_processor ends with boot-select high again, yet the expected mode
                      // stays boot_loader with one session.
                      h.reset_co_processor(true);
                      settle(h);
                  },
                  "boot_loader", "high", "high", 0, 1},
        StateCase{"BackToNormalAfterBootLoader",
                  [](TestHost& h) {
                      // A boot-loader session followed by a normal reset is expected to count once
                      // in each counter.
                      h.reset_co_processor(true);
                      h.reset_co_processor(false);
                      settle(h);
                  },
                  "normal", "high", "high", 1, 1},
        // Just released: the ROM has not yet sampled boot-select.
        StateCase{"StartingIntoFirmware", [](TestHost& h) { h.reset_co_processor(false); }, "starting", "high",
                  "high", 0, 0},
        StateCase{"StartingIntoBootLoader",
                  [](TestHost& h) {
                      // Boot-select is low before the reset pulse. Reset is held low while the
                      // clock runs to 20 ms and then released with no further run, so the state is
                      // read before the ROM samples boot-select; hence "starting" with boot_select
                      // "low".
                      h.model().set_boot_select_line(false, h.clock().now());
                      h.model().set_reset_line(false, h.clock().now());
                      h.clock().run_until(20 * kMs);
                      h.model().set_reset_line(true, h.clock().now());
                  },
                  "starting", "high", "low", 0, 0}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sim::siwx917
