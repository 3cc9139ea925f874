/*
 * Unit tests for the battery arithmetic. Parameterised tables cover state transitions on both
 * sides of every threshold and state-of-charge values at table points, between tables and beyond
 * the table ends. Further tests cover the voltage filter, the charge-state classification of all
 * eight raw values, the debug lines of the flag logger and the sizes of the published records.
 */
#include "power_battery.h"
#include "log_capture.h"

#include "tavo/core/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One transition case: starting state, voltage and charging flag, and the expected next state.
struct StateCase {
    PowerBatteryState from;
    uint32_t voltage_mv;
    bool charging;
    PowerBatteryState to;
};

class PowerBatteryStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(PowerBatteryStateTest, Transition) {
    const StateCase& c = GetParam();
    EXPECT_EQ(power_battery_state_next(c.from, c.voltage_mv, c.charging), c.to)
        << power_battery_state_name(c.from) << " at " << c.voltage_mv << " mV";
}

// The cases sit one millivolt apart across each threshold. Because the comparisons are strict,
// Normal at exactly 3300 stays Normal and Low at exactly 3500 stays Low.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, PowerBatteryStateTest,
    ::testing::Values(StateCase{PowerBatteryStateNormal, 3099, false, PowerBatteryStateCritical},
                      StateCase{PowerBatteryStateNormal, 3100, false, PowerBatteryStateLow},
                      StateCase{PowerBatteryStateNormal, 3299, false, PowerBatteryStateLow},
                      StateCase{PowerBatteryStateNormal, 3300, false, PowerBatteryStateNormal},
                      StateCase{PowerBatteryStateCritical, 3300, false, PowerBatteryStateCritical},
                      StateCase{PowerBatteryStateCritical, 3301, false, PowerBatteryStateLow},
                      StateCase{PowerBatteryStateCritical, 3501, false, PowerBatteryStateNormal},
                      StateCase{PowerBatteryStateLow, 3500, false, PowerBatteryStateLow},
                      StateCase{PowerBatteryStateLow, 3501, false, PowerBatteryStateNormal},
                      StateCase{PowerBatteryStateLow, 3099, false, PowerBatteryStateCritical},
                      StateCase{PowerBatteryStateLow, 3100, false, PowerBatteryStateLow},
                      StateCase{PowerBatteryStateCritical, 2000, true, PowerBatteryStateNormal},
                      StateCase{PowerBatteryStateLow, 3200, true, PowerBatteryStateNormal},
                      StateCase{PowerBatteryStateNormal, 0, true, PowerBatteryStateNormal}));

TEST(PowerBattery, StateEventsAndNames) {
    EXPECT_EQ(power_battery_state_start_event(PowerBatteryStateLow), PowerEventBatteryLowStart);
    EXPECT_EQ(power_battery_state_stop_event(PowerBatteryStateNormal), PowerEventBatteryNormalStop);
    EXPECT_EQ(power_battery_state_start_event(PowerBatteryStateCritical), PowerEventBatteryCriticalStart);
    EXPECT_EQ(power_battery_state_stop_event(PowerBatteryStateCritical), PowerEventBatteryCriticalStop);
    EXPECT_STREQ(power_battery_state_name(PowerBatteryStateCritical), "Critical");
    // Seven lies outside the enum, so the name falls through to "Unknown".
    EXPECT_STREQ(power_battery_state_name((PowerBatteryState)7), "Unknown");
}

struct ChargeCase {
    float voltage_mv;
    int32_t current_ma;
    bool charging;
    uint8_t percent;
};

class PowerChargeTest : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(PowerChargeTest, Percent) {
    const ChargeCase& c = GetParam();
    EXPECT_EQ(power_get_battery_charge(c.voltage_mv, c.current_ma, c.charging), c.percent)
        << c.voltage_mv << " mV " << c.current_ma << " mA charging " << c.charging;
}

// Example: 3644 mV is point 9 of the low-load table, which gives 45. At 300 mA the high table has
// no weight, so a current of +300 without the charging flag gives the same 49 as -300.
INSTANTIATE_TEST_SUITE_P(
    Tables, PowerChargeTest,
    ::testing::Values(ChargeCase{3644, -300, false, 45}, ChargeCase{3707, -300, false, 50},
                      ChargeCase{3700, -300, false, 49}, ChargeCase{3700, 300, false, 49},
                      // 2500 mA: the high-load table alone (3662 is 60 %, 3706 is 65 %).
                      ChargeCase{3662, -2500, false, 60}, ChargeCase{3684, -2500, false, 62},
                      // Half way between the tables at 1400 mA: 3644 is 45 % low and 58.1 % high.
                      ChargeCase{3644, -1400, false, 51},
                      // Charging with a positive current uses the charge tables.
                      ChargeCase{3736, 300, true, 45}, ChargeCase{3845, 2500, true, 45},
                      ChargeCase{4250, 2500, true, 87},
                      // Charging flagged but the battery discharges: load tables.
                      ChargeCase{3644, -300, true, 45},
                      // Table ends.
                      ChargeCase{2600, -300, false, 0}, ChargeCase{2000, -2500, false, 0},
                      ChargeCase{4200, -300, false, 100}, ChargeCase{4500, -2500, false, 100},
                      ChargeCase{3000, 1000, true, 0}, ChargeCase{4300, 2500, true, 100},
                      // Outside 300..2500 mA the line between the tables goes on, capped at 100 %.
                      ChargeCase{4150, -5000, false, 100}, ChargeCase{3700, 0, false, 47}));

TEST(PowerBattery, FirstReadingUnfilteredThenSmoothed) {
    float v = power_filter_battery_voltage(0.0f, 3800.0f);
    EXPECT_FLOAT_EQ(v, 3800.0f);
    v = power_filter_battery_voltage(v, 3700.0f);
    EXPECT_FLOAT_EQ(v, 3790.0f);
    v = power_filter_battery_voltage(v, 3700.0f);
    // Next step: 0.9*3790 + 0.1*3700 = 3781.
    EXPECT_FLOAT_EQ(v, 3781.0f);
    // A stored value below 2500 mV (no battery seen yet) is replaced, not smoothed.
    EXPECT_FLOAT_EQ(power_filter_battery_voltage(2499.0f, 4000.0f), 4000.0f);
    // A stored 2500 is not below the threshold, so it is smoothed: 0.9*2500 + 0.1*3500 = 2600.
    EXPECT_FLOAT_EQ(power_filter_battery_voltage(2500.0f, 3500.0f), 2600.0f);
}

TEST(PowerBattery, ChargeStates) {
    // Indexed by the raw 3-bit value. Values 1 to 4 and 6 count as charging, 3, 4, 6 and 7 allow
    // PD, and only 7 counts as full.
    const bool charging[8] = {false, true, true, true, true, false, true, false};
    const bool pd[8] = {false, false, false, true, true, false, true, true};
    for(uint8_t s = 0; s < 8; s++) {
        EXPECT_EQ(power_charge_stat_is_charging(s), charging[s]) << (int)s;
        EXPECT_EQ(power_charge_stat_allows_pd(s), pd[s]) << (int)s;
        EXPECT_EQ(power_charge_stat_is_full(s), s == 7) << (int)s;
    }
}

TEST(PowerBattery, FlagLogNamesEachSetBitInOrder) {
    // The debug level must be on for TAVO_LOG_D lines to reach the capture; the level is put back
    // to Info afterwards.
    tavo_log_set_level(TavoLogLevelDebug);
    std::string out;
    ASSERT_TRUE(tavo_log_add_handler(log_capture(&out)));
    // Bit 11 has no name, so it produces no line. The header line prints the word as eight hex
    // digits.
    power_log_irq_flags(0x01200A01); // bits 0, 9, 11 (silent), 21, 24
    tavo_log_remove_handler(log_capture(&out));
    tavo_log_set_level(TavoLogLevelInfo);
    std::string messages;
    // Each captured message begins after the colour-reset sequence and ends at CRLF. The messages
    // are joined with "|" so that their order can be compared in one string.
    for(size_t pos = 0; (pos = out.find("\x1b[0m", pos)) != std::string::npos;) {
        pos += 4;
        const size_t end = out.find("\r\n", pos);
        messages += out.substr(pos, end - pos) + "|";
        pos = end;
    }
    EXPECT_EQ(messages, "Charger Interrupt flags: 01200A01|\tVbus present|\tVbat present|\tADC done|"
                        "\tThermal shutdown|");
    EXPECT_NE(out.find("[D][Power] "), std::string::npos);
}

// Fixes the byte size of both records, so any change to a field or its type shows up here.
TEST(PowerBattery, RecordSizes) {
    EXPECT_EQ(sizeof(PowerInfo), 44u);
    EXPECT_EQ(sizeof(PowerPdInfo), 128u);
}

} // namespace
