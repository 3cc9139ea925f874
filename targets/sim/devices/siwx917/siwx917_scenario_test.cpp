/*
 * Checks config_from_json_text end to end. One case shows every key being read with its unit
 * scaling, and another shows that absent keys keep their defaults. A parameterised suite shows
 * that each bad input returns false, puts the offending key or reason in the error, and leaves the
 * config untouched. The bad inputs cover unknown keys, out-of-range and fractional integers, bad
 * hex, non-boolean flags, non-object containers and malformed JSON.
 */
#include "siwx917_scenario.h"

#include <gtest/gtest.h>

namespace sim::siwx917 {
namespace {

TEST(Siwx917Scenario, EverySettingAndFaultIsRead) {
    Config config;
    std::string error;
    ASSERT_TRUE(config_from_json_text(R"({"boot_baud": 9600, "boot_delay_ms": 5, "install_ms": 15000,
        "flash_write_us_per_kib": 2500,
        "kermit": {"maxl": 40, "maxlx": 500, "timeout_s": 7},
        "faults": {"nak_at_packet": 3, "wrong_seq_at_packet": 4, "silent_after_bytes": 400,
                   "garbage_before_packet": 5, "garbage_hex": "0d0A01", "install_fails": true,
                   "slow_install_ms": 40000, "faulty_sessions": 2}})",
                                      config, error))
        << error;
    EXPECT_EQ(config.boot_baud, 9600u);
    // Millisecond keys are stored in nanoseconds: 5 ms is expected as 5 * kMs, and 15000 ms as 15
    // * kSecond.
    EXPECT_EQ(config.boot_delay_ns, 5 * kMs);
    EXPECT_EQ(config.install_ns, 15 * kSecond);
    // 2500 µs per KiB times 1000 gives 2'500'000 ns per KiB.
    EXPECT_EQ(config.flash_write_ns_per_kib, 2500 * 1000u);
    EXPECT_EQ(config.kermit.maxl, 40);
    EXPECT_EQ(config.kermit.maxlx, 500);
    EXPECT_EQ(config.kermit.timeout_s, 7);
    EXPECT_EQ(config.faults.nak_at_packet, 3);
    EXPECT_EQ(config.faults.wrong_seq_at_packet, 4);
    EXPECT_EQ(config.faults.silent_after_bytes, 400);
    EXPECT_EQ(config.faults.garbage_before_packet, 5);
    // The mixed-case hex "0d0A01" decodes to three bytes.
    EXPECT_EQ(config.faults.garbage, (Bytes{0x0D, 0x0A, 0x01}));
    EXPECT_TRUE(config.faults.install_fails);
    EXPECT_EQ(config.faults.slow_install_ns, 40 * kSecond);
    EXPECT_EQ(config.faults.faulty_sessions, 2u);
}

TEST(Siwx917Scenario, MissingKeysKeepTheDefaults) {
    Config config;
    std::string error;
    ASSERT_TRUE(config_from_json_text(R"({"faults": {"install_fails": true}})", config, error));
    EXPECT_EQ(config.install_ns, Config{}.install_ns);
    // No key sets this field, so it keeps its default of -1, which the parser's 0 minimum would
    // never let JSON produce.
    EXPECT_EQ(config.faults.nak_at_packet, -1);
}

struct BadCase {
    const char* json;
    const char* error;
};

class Siwx917ScenarioErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(Siwx917ScenarioErrors, BadValueNamesItsKeyAndChangesNothing) {
    Config config;
    // A marker value that shows whether the failed parse wrote back. Several cases put a valid
    // install_ms before the bad key, which proves that members already applied to the working copy
    // are discarded.
    config.install_ns = 123;
    std::string error;
    EXPECT_FALSE(config_from_json_text(GetParam().json, config, error));
    // A substring match, so a case needs to name only the key or reason, not the whole message.
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(config.install_ns, 123u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Siwx917ScenarioErrors,
    ::testing::Values(BadCase{R"({"install_ms": 1000, "nak_at": 3})", "unknown key \"nak_at\""},
                      BadCase{R"({"install_ms": 1000, "faults": {"nak_at_packet": -1}})", "\"nak_at_packet\""},
                      BadCase{R"({"install_ms": 1000, "faults": {"nak_at_packet": 1.5}})", "\"nak_at_packet\""},
                      BadCase{R"({"install_ms": 1000, "kermit": {"maxl": 9}})", "\"maxl\""},
                      BadCase{R"({"install_ms": 1000, "kermit": {"maxlx": 9025}})", "\"maxlx\""},
                      BadCase{R"({"faults": {"garbage_hex": "0g"}})", "\"garbage_hex\""},
                      BadCase{R"({"flash_write_us_per_kib": -1})", "\"flash_write_us_per_kib\""},
                      BadCase{R"({"faults": {"install_fails": 1}})", "\"install_fails\""},
                      BadCase{R"({"faults": []})", "\"faults\" must be an object"},
                      BadCase{R"([1])", "\"siwx917\" must be an object"},
                      BadCase{R"({"install_ms": )", "not valid JSON"}));

} // namespace
} // namespace sim::siwx917
