#pragma once
// BQ25798 buck-boost battery charger on the I2C bus. Every call expects the caller to hold the bus.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoHalI2cBusHandle TavoHalI2cBusHandle;

// 8-bit form of the charger's bus address.
#define BQ25798_I2C_ADDRESS 0xD6
#define BQ25798_I2C_TIMEOUT_MS 50

typedef enum {
    Bq25798ChargerStatusChargeStatNot = 0,
    Bq25798ChargerStatusChargeStatTrickle = 1,
    Bq25798ChargerStatusChargeStatPre = 2,
    Bq25798ChargerStatusChargeStatFast = 3,
    Bq25798ChargerStatusChargeStatTaper = 4,
    Bq25798ChargerStatusChargeStatTopOff = 6,
    Bq25798ChargerStatusChargeStatTermination = 7,
} Bq25798ChargerStatusChargeStat;

typedef enum {
    Bq25798ChargerStatusVbusStatNoInput = 0,
    Bq25798ChargerStatusVbusStatSdp = 1,
    Bq25798ChargerStatusVbusStatCdp = 2,
    Bq25798ChargerStatusVbusStatDcp = 3,
    Bq25798ChargerStatusVbusStatHVDCP = 4,
    Bq25798ChargerStatusVbusStatUnknown = 5,
    Bq25798ChargerStatusVbusStatNonStandard = 6,
    Bq25798ChargerStatusVbusStatOtg = 7,
    Bq25798ChargerStatusVbusStatNotQualified = 8,
    Bq25798ChargerStatusVbusStatVbus = 11,
    Bq25798ChargerStatusVbusStatBackup = 12,
} Bq25798ChargerStatusVbusStat;

typedef enum {
    Bq25798ChargerStatusIcoDisabled = 0,
    Bq25798ChargerStatusIcoOptimization = 1,
    Bq25798ChargerStatusIcoMaximum = 2,
} Bq25798ChargerStatusIco;

// Charger Status 0..4 (registers 0x1B..0x1F), one byte each, least significant bit first.
typedef struct {
    // 0x1B
    uint8_t vbus_present : 1;
    uint8_t ac1_present : 1;
    uint8_t ac2_present : 1;
    uint8_t power_good : 1;
    uint8_t reserved0 : 1;
    uint8_t watchdog : 1;
    uint8_t vindpm : 1;
    uint8_t iindpm : 1;
    // 0x1C
    uint8_t bc12_done : 1;
    uint8_t vbus_stat : 4; // Bq25798ChargerStatusVbusStat
    uint8_t chg_stat : 3;  // Bq25798ChargerStatusChargeStat
    // 0x1D
    uint8_t vbat_present : 1;
    uint8_t reserved1 : 3;
    uint8_t dpdm : 1;
    uint8_t treg : 1;
    uint8_t ico : 2; // Bq25798ChargerStatusIco
    // 0x1E
    uint8_t reserved2 : 1;
    uint8_t prechg_tmr : 1;
    uint8_t trichg_tmr : 1;
    uint8_t chg_tmr : 1;
    uint8_t vsys : 1;
    uint8_t adc_done : 1;
    uint8_t acrb1 : 1;
    uint8_t acrb2 : 1;
    // 0x1F
    uint8_t ts_hot : 1;
    uint8_t ts_warm : 1;
    uint8_t ts_cool : 1;
    uint8_t ts_cold : 1;
    uint8_t vbatotg_low : 1;
    uint8_t reserved3 : 3;
} Bq25798ChargerStatus;

// Fault Status 0..1 (registers 0x20..0x21).
typedef struct {
    // 0x20
    uint8_t vac1_ovp : 1;
    uint8_t vac2_ovp : 1;
    uint8_t conv_ocp : 1;
    uint8_t ibat_ocp : 1;
    uint8_t ibus_ocp : 1;
    uint8_t vbat_ovp : 1;
    uint8_t vbus_ovp : 1;
    uint8_t ibat_reg : 1;
    // 0x21
    uint8_t reserved0 : 2;
    uint8_t tshut : 1;
    uint8_t reserved1 : 1;
    uint8_t otg_uvp : 1;
    uint8_t otg_ovp : 1;
    uint8_t vsys_ovp : 1;
    uint8_t vsys_short : 1;
} Bq25798ChargerFault;

// Bits of the 32-bit word assembled from Charger Flag 0..3 (registers 0x22..0x25).
typedef enum {
    Bq25798ChargerFlagVbusPresent = 0x1,
    Bq25798ChargerFlagAC1Present = 0x2,
    Bq25798ChargerFlagAC2Present = 0x4,
    Bq25798ChargerFlagPowerGood = 0x8,
    Bq25798ChargerFlagPoorSrc = 0x10,
    Bq25798ChargerFlagWd = 0x20,
    Bq25798ChargerFlagVindpmVotg = 0x40,
    Bq25798ChargerFlagIindpmIotg = 0x80,
    Bq25798ChargerFlagBC12Done = 0x100,
    Bq25798ChargerFlagVbatPresent = 0x200,
    Bq25798ChargerFlagThermReg = 0x400,
    Bq25798ChargerFlagVbusStatus = 0x1000,
    Bq25798ChargerFlagICOStatus = 0x4000,
    Bq25798ChargerFlagChargeStatus = 0x8000,
    Bq25798ChargerFlagTopOffTmr = 0x10000,
    Bq25798ChargerFlagPreChgTmr = 0x20000,
    Bq25798ChargerFlagTrickleChgTmr = 0x40000,
    Bq25798ChargerFlagFastChgTmr = 0x80000,
    Bq25798ChargerFlagVsysMinReg = 0x100000,
    Bq25798ChargerFlagAdcDone = 0x200000,
    Bq25798ChargerFlagDpDmDone = 0x400000,
    Bq25798ChargerFlagTsHot = 0x1000000,
    Bq25798ChargerFlagTsWarm = 0x2000000,
    Bq25798ChargerFlagTsCool = 0x4000000,
    Bq25798ChargerFlagTsCold = 0x8000000,
    Bq25798ChargerFlagVbatOtgLow = 0x10000000,
} Bq25798ChargerFlag;

typedef struct {
    uint16_t bat_v;     // mV
    int16_t bat_i;      // mA, positive into the battery
    uint16_t usb_v;     // mV
    uint16_t usb_i;     // mA
    uint16_t sys_v;     // mV
    float temp_bat_pct; // thermistor input in % of the regulator voltage
    float temp_charger; // die temperature, degrees C
} Bq25798AdcValues;

typedef enum {
    Bq25798PowerIdle = 0,
    Bq25798PowerShutdown = 1,
    Bq25798PowerOff = 2,   // ship mode
    Bq25798PowerReset = 3, // full system power cycle
} Bq25798PowerSwitch;

// NTC Control 1 choices.
typedef enum { TsCool_5 = 0, TsCool_10 = 1, TsCool_15 = 2, TsCool_20 = 3 } Bq25798TsCool;
typedef enum { TsWarm_40 = 0, TsWarm_45 = 1, TsWarm_50 = 2, TsWarm_55 = 3 } Bq25798TsWarm;
typedef enum { BHot_55 = 0, BHot_60 = 1, BHot_65 = 2, BHot_Disable = 3 } Bq25798BHot;
typedef enum { BCold_n10 = 0, BCold_n20 = 1 } Bq25798BCold;

// Reads the part information; true only for a BQ25798 that answered.
bool bq25798_init(TavoHalI2cBusHandle* handle);
// Returns every register to its power-on default.
bool bq25798_reset(TavoHalI2cBusHandle* handle);
// Watchdog off, interrupt masks, ADC, ship FET, thermistor limits and a 500 mA input limit.
bool bq25798_set_cfg(TavoHalI2cBusHandle* handle);
bool bq25798_adc_enable(TavoHalI2cBusHandle* handle, bool enabled);
bool bq25798_get_charger_status(TavoHalI2cBusHandle* handle, Bq25798ChargerStatus* status);
bool bq25798_get_charger_fault(TavoHalI2cBusHandle* handle, Bq25798ChargerFault* fault);
// Reading clears the flags in the chip.
bool bq25798_get_charger_irq_flags(TavoHalI2cBusHandle* handle, uint32_t* flags);
bool bq25798_get_adc_values(TavoHalI2cBusHandle* handle, Bq25798AdcValues* values);
// Limits beyond the chip's range (3300 mA, 5000 mA, 4200 mV) are failed checks.
bool bq25798_set_input_current_limit(TavoHalI2cBusHandle* handle, uint32_t value_ma);
bool bq25798_set_charge_current_limit(TavoHalI2cBusHandle* handle, uint32_t value_ma);
bool bq25798_set_charge_voltage_limit(TavoHalI2cBusHandle* handle, uint32_t value_mv);
bool bq25798_charge_enable(TavoHalI2cBusHandle* handle, bool enabled);
void bq25798_power_switch(TavoHalI2cBusHandle* handle, Bq25798PowerSwitch mode);

#ifdef __cplusplus
}
#endif
