#pragma once
// The power service: charger, battery state and USB power input, behind the record "power".
#include "bq25798.h"
#include "power_usb_pd.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_POWER "power"

typedef struct Power Power;
typedef struct TavoPubSub TavoPubSub;

typedef enum {
    PowerRebootHardware = 0,
    PowerRebootNormal = 1,
    PowerRebootNormalU5 = 2,
    PowerRebootNormal917 = 3,
    PowerRebootDfuU5 = 4,
    PowerRebootDfu917 = 5,
} PowerRebootMode;

typedef enum {
    PowerBatteryStateNormal = 0,
    PowerBatteryStateLow = 1,
    PowerBatteryStateCritical = 2,
} PowerBatteryState;

typedef enum {
    PowerEventBatteryNormalStart = 0,
    PowerEventBatteryNormalStop = 1,
    PowerEventBatteryLowStart = 2,
    PowerEventBatteryLowStop = 3,
    PowerEventBatteryCriticalStart = 4,
    PowerEventBatteryCriticalStop = 5,
    PowerEventBatteryNotPresent = 6,
    PowerEventBatteryPresent = 7,
    PowerEventChargingStateUpdate = 8,
    PowerEventChargeAmountUpdate = 9,
    PowerEventUsbConnectionStateUpdate = 10,
} PowerEventType;

// What the power service publishes: one byte.
typedef uint8_t PowerEvent;

typedef struct {
    bool is_charging;
    bool is_full_charged;
    bool charge_enabled;
    uint8_t charge; // %
    int32_t current_battery; // mA, positive when charging
    uint32_t current_usb;    // mA
    float voltage_battery;   // mV, filtered
    float voltage_usb;       // mV
    float temperature_charger;
    float temperature_battery; // thermistor reading, %
    uint32_t charge_ilim_usb;     // mA
    uint32_t charge_ilim_battery; // mA
    struct {
        Bq25798ChargerStatus charger_status;
        Bq25798ChargerFault charger_fault;
    } debug;
} PowerInfo;

typedef struct {
    uint8_t cap_number;
    uint8_t cc_line;
    uint8_t cap_id;
    uint32_t voltage_set;          // mV
    uint32_t current_max;          // mA
    uint32_t passive_mode_current; // mA
    PowerUsbPdCap cap[POWER_USB_PD_CAP_MAX];
} PowerPdInfo;

// Powers the device off through the charger (ship mode).
bool power_off(Power* power);
void power_reboot(Power* power, PowerRebootMode mode);
void power_get_info(Power* power, PowerInfo* info);
bool power_is_usb_connected(Power* power);
bool power_is_battery_ready(Power* power);
void power_charge_enable(Power* power, bool enable);
void power_set_charge_current(Power* power, uint32_t current_ma);
void power_get_pd_info(Power* power, PowerPdInfo* info);
// Asks the USB PD source for `voltage_mv` at the best current it offers there.
void power_set_pd_mode(Power* power, uint32_t voltage_mv);
TavoPubSub* power_get_pubsub(Power* power);
// The USB PD sink's report of a new contract; never blocks.
void power_on_usb_pd_update(Power* power, uint32_t voltage, uint32_t current);

#ifdef __cplusplus
}
#endif
