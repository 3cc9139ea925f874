/*
 * Turns charger and battery readings into the values the power service reports. It smooths battery
 * voltage, classifies the charger's charge state and estimates state of charge from voltage
 * tables. It also steps the Normal/Low/Critical battery state with hysteresis and maps each state
 * to its event pair. All functions are pure except the flag logger, which writes debug lines.
 */
#include "power_battery.h"

#include "tavo/core/log.h"

#include <math.h>

#define TAG "Power"

namespace {

// Point i of every table is the voltage at 5*i percent, so the 21 points run from 0 % to 100 %.
constexpr size_t TablePoints = 21;
using VoltageTable = uint16_t[TablePoints];

// Each table must not decrease from one point to the next, because table_percent's search and
// interpolation assume it.
const VoltageTable vbat_load_low = {2600, 2973, 3117, 3213, 3309, 3394, 3462, 3528, 3575, 3644, 3707,
                                    3757, 3799, 3835, 3872, 3929, 3989, 4036, 4061, 4086, 4200};
const VoltageTable vbat_load_high = {2600, 2852, 3003, 3104, 3199, 3282, 3347, 3405, 3459, 3511, 3563,
                                     3614, 3662, 3706, 3749, 3798, 3853, 3899, 3933, 3969, 4200};
const VoltageTable vbat_charge_low = {3000, 3335, 3418, 3475, 3513, 3560, 3609, 3657, 3697, 3736, 3777,
                                      3820, 3868, 3911, 3947, 3990, 4043, 4086, 4110, 4146, 4240};
// The last three points are equal; table_percent returns 100 for v >= 4300 before it divides, so
// no segment with a zero width is ever used.
const VoltageTable vbat_charge_high = {3000, 3465, 3533, 3578, 3621, 3666, 3714, 3759, 3799, 3845, 3892,
                                       3937, 3980, 4020, 4063, 4116, 4175, 4200, 4300, 4300, 4300};

// The low tables sit at 300 mA and the high tables at 300 + 2200 = 2500 mA.
constexpr float TableCurrentLowMa = 300.0f;
constexpr float TableCurrentSpanMa = 2200.0f;
constexpr float FilterFirstReadingBelowMv = 2500.0f;
constexpr float FilterFactor = 0.9f;

// The gaps between these thresholds give hysteresis: a Low battery needs more than 3500 mV, not
// 3300 mV, to count as Normal again.
constexpr uint32_t CriticalBelowMv = 3100;
constexpr uint32_t LowBelowMv = 3300;
constexpr uint32_t NormalAboveMv = 3500;

// Finds the segment that holds v and interpolates inside it. Example with vbat_load_low at 3700
// mV: point 10 (3707) is above it, so i = 9 and the result is 45 + 5*56/63 ≈ 49.4.
float table_percent(const VoltageTable& table, float v) {
    if(v <= table[0]) return 0.0f;
    if(v >= table[TablePoints - 1]) return 100.0f;
    size_t i = 0;
    while(i + 1 < TablePoints - 1 && table[i + 1] <= v) i++;
    return 5.0f * (float)i + 5.0f * (v - table[i]) / (float)(table[i + 1] - table[i]);
}

} // namespace

// Exponential smoothing, 90 % old and 10 % new. Example: 3800 stored with a 3700 reading gives
// 3790.
float power_filter_battery_voltage(float stored_mv, float reading_mv) {
    if(stored_mv < FilterFirstReadingBelowMv) return reading_mv;
    return FilterFactor * stored_mv + (1.0f - FilterFactor) * reading_mv;
}

bool power_charge_stat_is_charging(uint8_t chg_stat) {
    switch(chg_stat) {
    case Bq25798ChargerStatusChargeStatTrickle:
    case Bq25798ChargerStatusChargeStatPre:
    case Bq25798ChargerStatusChargeStatFast:
    case Bq25798ChargerStatusChargeStatTaper:
    case Bq25798ChargerStatusChargeStatTopOff:
        return true;
    default:
        return false;
    }
}

bool power_charge_stat_is_full(uint8_t chg_stat) {
    return chg_stat == Bq25798ChargerStatusChargeStatTermination;
}

// Termination counts here even though power_charge_stat_is_charging rejects it.
bool power_charge_stat_allows_pd(uint8_t chg_stat) {
    return chg_stat == Bq25798ChargerStatusChargeStatFast || chg_stat == Bq25798ChargerStatusChargeStatTaper ||
           chg_stat == Bq25798ChargerStatusChargeStatTopOff || chg_stat == Bq25798ChargerStatusChargeStatTermination;
}

// Interpolates linearly between the low-current and high-current percentages using the absolute
// current. Example at 3644 mV and -1400 mA: 45 + (58.1 - 45)*1100/2200 ≈ 51.6, which truncates to
// 51.
uint8_t power_get_battery_charge(float voltage_mv, int32_t current_ma, bool is_charging) {
    // If the charging flag is set but the current is not positive, the load tables are used.
    const bool charge_tables = is_charging && current_ma > 0;
    const float p_low = table_percent(charge_tables ? vbat_charge_low : vbat_load_low, voltage_mv);
    const float p_high = table_percent(charge_tables ? vbat_charge_high : vbat_load_high, voltage_mv);
    const float current = fabsf((float)current_ma);
    float charge = p_low + (p_high - p_low) * (current - TableCurrentLowMa) / TableCurrentSpanMa;
    if(charge > 100.0f) charge = 100.0f;
    // The negated comparison also turns a NaN result into 0.
    if(!(charge > 0.0f)) charge = 0.0f;
    // The cast truncates, so 49.9 gives 49.
    return (uint8_t)charge;
}

// Charging always forces Normal. Otherwise each state checks only its own exits, and a voltage
// between thresholds keeps the current state.
PowerBatteryState power_battery_state_next(PowerBatteryState state, uint32_t voltage_mv, bool charging) {
    if(charging) return PowerBatteryStateNormal;
    switch(state) {
    case PowerBatteryStateNormal:
        if(voltage_mv < CriticalBelowMv) return PowerBatteryStateCritical;
        if(voltage_mv < LowBelowMv) return PowerBatteryStateLow;
        break;
    case PowerBatteryStateLow:
        if(voltage_mv > NormalAboveMv) return PowerBatteryStateNormal;
        if(voltage_mv < CriticalBelowMv) return PowerBatteryStateCritical;
        break;
    case PowerBatteryStateCritical:
        if(voltage_mv > NormalAboveMv) return PowerBatteryStateNormal;
        if(voltage_mv > LowBelowMv) return PowerBatteryStateLow;
        break;
    }
    return state;
}

const char* power_battery_state_name(PowerBatteryState state) {
    switch(state) {
    case PowerBatteryStateNormal:
        return "Normal";
    case PowerBatteryStateLow:
        return "Low";
    case PowerBatteryStateCritical:
        return "Critical";
    }
    return "Unknown";
}

PowerEventType power_battery_state_start_event(PowerBatteryState state) {
    // This relies on the event enum placing each state's Start at 2*state and its Stop at 2*state
    // + 1. Example: Low (1) gives 2 and 3.
    return (PowerEventType)(PowerEventBatteryNormalStart + 2 * state);
}

PowerEventType power_battery_state_stop_event(PowerBatteryState state) {
    return (PowerEventType)(PowerEventBatteryNormalStop + 2 * state);
}

void power_log_irq_flags(uint32_t flags) {
    // Entry n names bit n. Null entries are bits that produce no line.
    static const char* const names[32] = {
        "\tVbus present", "\tAC1 present", "\tAC2 present", "\tPower good", "\tPoor source", "\tWatchdog",
        "\tVindpm Votg", "\tIindpm Iotg", "\tBC1.2 done", "\tVbat present", "\tThermal regulation", nullptr,
        "\tVbus status", nullptr, "\tICO status", "\tCharge status", "\tTop off timer", "\tPre charge timer",
        "\tTrickle charge timer", "\tFast charge timer", "\tVsys min regulation", "\tADC done", "\tDP DM done",
        nullptr, "\tThermal shutdown", "\tThermal warm", "\tThermal cool", "\tThermal cold", "\tVbat OTG low",
        nullptr, nullptr, nullptr};
    TAVO_LOG_D(TAG, "Charger Interrupt flags: %08lX", (unsigned long)flags);
    for(unsigned bit = 0; bit < 32; bit++) {
        if((flags & (1UL << bit)) && names[bit]) TAVO_LOG_D(TAG, "%s", names[bit]);
    }
}
