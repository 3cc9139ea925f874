#pragma once
// Battery arithmetic of the power service: voltage filter, state of charge, battery state.
#include "power.h"

#ifdef __cplusplus
extern "C" {
#endif

// The first reading (stored value below 2500 mV) is taken as it is; later ones are smoothed.
float power_filter_battery_voltage(float stored_mv, float reading_mv);

// From the charger's 3-bit charge state.
bool power_charge_stat_is_charging(uint8_t chg_stat);
bool power_charge_stat_is_full(uint8_t chg_stat);
// Fast charge or later: the source can carry a PD negotiation.
bool power_charge_stat_allows_pd(uint8_t chg_stat);

// State of charge in % from voltage tables taken at 300 mA and 2500 mA.
uint8_t power_get_battery_charge(float voltage_mv, int32_t current_ma, bool is_charging);

PowerBatteryState power_battery_state_next(PowerBatteryState state, uint32_t voltage_mv, bool charging);
const char* power_battery_state_name(PowerBatteryState state);
PowerEventType power_battery_state_start_event(PowerBatteryState state);
PowerEventType power_battery_state_stop_event(PowerBatteryState state);

// One debug line for the word, then one per set flag.
void power_log_irq_flags(uint32_t flags);

#ifdef __cplusplus
}
#endif
