/*
 * Battery-charger driver in which every operation is a register read, a write or a
 * read-modify-write through bq25798_bus_read and bq25798_bus_write on the caller's handle. Each
 * call returns true only if its bus transfers succeeded. Limits are written big-endian in tens of
 * mA or mV. ADC words come back big-endian and are scaled into Bq25798AdcValues. Arguments outside
 * the chip's range fail tavo_check instead of being clamped.
 */
#include "bq25798.h"
#include "bq25798_bus.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#define TAG "bq25798"

namespace {

// Register addresses. The status, fault, flag and ADC entries are the first of consecutive blocks
// that are read in a single transfer.
enum : uint8_t {
    RegChargeVoltageLimit = 0x01,
    RegChargeCurrentLimit = 0x03,
    RegInputCurrentLimit = 0x06,
    RegTerminationControl = 0x09,
    RegChargerControl0 = 0x0F,
    RegChargerControl1 = 0x10,
    RegChargerControl2 = 0x11,
    RegChargerControl3 = 0x12,
    RegChargerControl5 = 0x14,
    RegNtcControl0 = 0x17,
    RegNtcControl1 = 0x18,
    RegChargerStatus0 = 0x1B,
    RegFaultStatus0 = 0x20,
    RegChargerFlag0 = 0x22,
    RegChargerMask0 = 0x28,
    RegChargerMask1 = 0x29,
    RegChargerMask2 = 0x2A,
    RegChargerMask3 = 0x2B,
    RegAdcControl = 0x2E,
    RegIbusAdc = 0x31,
    RegVbatAdc = 0x3B,
    RegPartInformation = 0x48,
};

constexpr uint8_t TerminationControlRegRst = 0x40;
constexpr uint8_t ChargerControl0EnChg = 0x20;
constexpr uint8_t ChargerControl1WdRst = 0x08;
// Three-bit watchdog field in bits 2-0. set_cfg clears it while setting the reset bit in the same
// write.
constexpr uint8_t ChargerControl1Watchdog = 0x07;
constexpr uint8_t ChargerControl2SdrvDly = 0x01;
// The power-switch mode goes into bits 2-1, next to the no-delay bit 0.
constexpr uint8_t ChargerControl2SdrvCtrlShift = 1;
constexpr uint8_t ChargerControl2SdrvCtrl = 0x06;
constexpr uint8_t ChargerControl3PfmFwdDis = 0x10;
constexpr uint8_t ChargerControl5EnExtIlim = 0x02;
constexpr uint8_t ChargerControl5EnIbat = 0x20;
constexpr uint8_t ChargerControl5SfetPresent = 0x80;
// ADC on, continuous conversion, 15-bit samples, no averaging.
constexpr uint8_t AdcControlEnabled = 0x80;
// Expected value of bits 5-3 of the part-information register.
constexpr uint8_t PartNumberBq25798 = 3;

constexpr uint32_t InputCurrentLimitMaxMa = 3300;
constexpr uint32_t ChargeCurrentLimitMaxMa = 5000;
constexpr uint32_t ChargeVoltageLimitMaxMv = 4200;
constexpr uint32_t InputCurrentLimitStartMa = 500;

// JEITA_VSET 3, JEITA_ISETH 2, JEITA_ISETC 1.
constexpr uint8_t NtcControl0Value = 0x72;

// Packs cool into bits 7-6, warm into bits 5-4, hot into bits 3-2 and cold into bit 1, leaving bit
// 0 at zero. For example, TsCool_5, TsWarm_55, BHot_60 and BCold_n10 give (3<<4)|(1<<2) = 0x34.
constexpr uint8_t ntc_control_1(Bq25798TsCool cool, Bq25798TsWarm warm, Bq25798BHot hot, Bq25798BCold cold) {
    return (uint8_t)((cool << 6) | (warm << 4) | (hot << 2) | (cold << 1));
}

bool write_8(TavoHalI2cBusHandle* handle, uint8_t reg, uint8_t value) {
    const uint8_t data[2] = {reg, value};
    return bq25798_bus_write(handle, data, sizeof(data));
}

// The high byte goes to `reg` and the low byte to the next register. For example, 330 goes out as
// {reg, 0x01, 0x4A}.
bool write_16(TavoHalI2cBusHandle* handle, uint8_t reg, uint16_t value) {
    const uint8_t data[3] = {reg, (uint8_t)(value >> 8), (uint8_t)value};
    return bq25798_bus_write(handle, data, sizeof(data));
}

// A failed read leaves the register untouched rather than writing back a guess.
bool update_8(TavoHalI2cBusHandle* handle, uint8_t reg, uint8_t clear, uint8_t set) {
    uint8_t value = 0;
    if(!bq25798_bus_read(handle, reg, &value, 1)) return false;
    // Clearing happens before setting, so passing a whole field as `clear` and the new value as
    // `set` replaces the field without touching other bits.
    return write_8(handle, reg, (uint8_t)((value & ~clear) | set));
}

// The first byte is the high byte, matching the chip's register order.
uint16_t be16(const uint8_t* data) {
    return (uint16_t)((data[0] << 8) | data[1]);
}

} // namespace

bool bq25798_init(TavoHalI2cBusHandle* handle) {
    tavo_check(handle);
    // Zeroed first so the log line always prints defined fields, even when the read fails.
    uint8_t info = 0;
    const bool ret = bq25798_bus_read(handle, RegPartInformation, &info, 1);
    // For example, 0x19 = 0b00011001 gives part 3 and revision 1.
    const unsigned part_number = (info >> 3) & 0x7;
    const unsigned revision = info & 0x7;
    TAVO_LOG_I(TAG, "ret: %u pn: %u rev: %u", (unsigned)ret, part_number, revision);
    return ret && part_number == PartNumberBq25798;
}

bool bq25798_reset(TavoHalI2cBusHandle* handle) {
    tavo_check(handle);
    return write_8(handle, RegTerminationControl, TerminationControlRegRst);
}

// `&=` lets every later step run after an earlier failure, and the result is false if any single
// step failed.
bool bq25798_set_cfg(TavoHalI2cBusHandle* handle) {
    tavo_check(handle);
    // For example, 0x85 becomes (0x85 & ~0x07) | 0x08 = 0x88.
    bool ok = update_8(handle, RegChargerControl1, ChargerControl1Watchdog, ChargerControl1WdRst);
    // Only a change of VBUS presence pulls the interrupt line.
    ok &= write_8(handle, RegChargerMask0, 0xFE);
    ok &= write_8(handle, RegChargerMask1, 0xFF);
    ok &= write_8(handle, RegChargerMask2, 0xFF);
    ok &= write_8(handle, RegChargerMask3, 0xFF);
    ok &= write_8(handle, RegAdcControl, AdcControlEnabled);
    // No D+/D- detection, no high-voltage adapter handshake, ship FET idle.
    ok &= write_8(handle, RegChargerControl2, 0x00);
    ok &= update_8(handle, RegChargerControl3, 0, ChargerControl3PfmFwdDis);
    // For example, 0x16 becomes (0x16 & ~0x02) | 0xA0 = 0xB4.
    ok &= update_8(handle, RegChargerControl5, ChargerControl5EnExtIlim,
                   ChargerControl5EnIbat | ChargerControl5SfetPresent);
    ok &= write_8(handle, RegNtcControl0, NtcControl0Value);
    ok &= write_8(handle, RegNtcControl1, ntc_control_1(TsCool_5, TsWarm_55, BHot_60, BCold_n10));
    ok &= bq25798_set_input_current_limit(handle, InputCurrentLimitStartMa);
    return ok;
}

bool bq25798_adc_enable(TavoHalI2cBusHandle* handle, bool enabled) {
    tavo_check(handle);
    return write_8(handle, RegAdcControl, enabled ? AdcControlEnabled : 0);
}

bool bq25798_get_charger_status(TavoHalI2cBusHandle* handle, Bq25798ChargerStatus* status) {
    tavo_check(handle);
    tavo_check(status);
    static_assert(sizeof(Bq25798ChargerStatus) == 5);
    // The five status registers land straight in the bit-field struct. The static_assert keeps its
    // size equal to the register count.
    return bq25798_bus_read(handle, RegChargerStatus0, reinterpret_cast<uint8_t*>(status), sizeof(*status));
}

bool bq25798_get_charger_fault(TavoHalI2cBusHandle* handle, Bq25798ChargerFault* fault) {
    tavo_check(handle);
    tavo_check(fault);
    static_assert(sizeof(Bq25798ChargerFault) == 2);
    return bq25798_bus_read(handle, RegFaultStatus0, reinterpret_cast<uint8_t*>(fault), sizeof(*fault));
}

bool bq25798_get_charger_irq_flags(TavoHalI2cBusHandle* handle, uint32_t* flags) {
    tavo_check(handle);
    tavo_check(flags);
    uint8_t data[4] = {};
    // A zeroed buffer means an untouched buffer yields 0 flags. The read result is still returned
    // to the caller.
    const bool ret = bq25798_bus_read(handle, RegChargerFlag0, data, sizeof(data));
    *flags = (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
    return ret;
}

bool bq25798_get_adc_values(TavoHalI2cBusHandle* handle, Bq25798AdcValues* values) {
    tavo_check(handle);
    tavo_check(values);
    // Sized for the second, eight-byte read. The first read fills only six bytes: bus current,
    // battery current and bus voltage.
    uint8_t data[8] = {};
    if(!bq25798_bus_read(handle, RegIbusAdc, data, 6)) return false;
    values->usb_i = be16(&data[0]);
    // Signed, so 0xFE0C reads as -500 mA.
    values->bat_i = (int16_t)be16(&data[2]);
    values->usb_v = be16(&data[4]);
    if(!bq25798_bus_read(handle, RegVbatAdc, data, 8)) return false;
    values->bat_v = be16(&data[0]);
    values->sys_v = be16(&data[2]);
    // For example, 512 * 0.0976563 gives 50.0 %.
    values->temp_bat_pct = (float)be16(&data[4]) * 0.0976563f;
    // The die temperature is two's complement: below 0 degrees C it must stay negative.
    values->temp_charger = (float)(int16_t)be16(&data[6]) * 0.5f;
    return true;
}

bool bq25798_set_input_current_limit(TavoHalI2cBusHandle* handle, uint32_t value_ma) {
    tavo_check(handle);
    tavo_check(value_ma <= InputCurrentLimitMaxMa);
    // The register counts in 10 mA steps and integer division drops the rest. For example, 3300
    // becomes 330 = 0x014A, and 505 becomes 50.
    return write_16(handle, RegInputCurrentLimit, (uint16_t)(value_ma / 10));
}

bool bq25798_set_charge_current_limit(TavoHalI2cBusHandle* handle, uint32_t value_ma) {
    tavo_check(handle);
    tavo_check(value_ma <= ChargeCurrentLimitMaxMa);
    // The result is masked to 9 bits. 5000 / 10 = 500 = 0x1F4 fits, so in-range values are
    // unchanged.
    return write_16(handle, RegChargeCurrentLimit, (uint16_t)((value_ma / 10) & 0x1FF));
}

bool bq25798_set_charge_voltage_limit(TavoHalI2cBusHandle* handle, uint32_t value_mv) {
    tavo_check(handle);
    tavo_check(value_mv <= ChargeVoltageLimitMaxMv);
    // The result is masked to 11 bits. 4200 / 10 = 420 = 0x1A4.
    return write_16(handle, RegChargeVoltageLimit, (uint16_t)((value_mv / 10) & 0x7FF));
}

bool bq25798_charge_enable(TavoHalI2cBusHandle* handle, bool enabled) {
    tavo_check(handle);
    // Only the charge-enable bit changes. For example, 0xA2 disabled becomes 0x82.
    return update_8(handle, RegChargerControl0, ChargerControl0EnChg, enabled ? ChargerControl0EnChg : 0);
}

void bq25798_power_switch(TavoHalI2cBusHandle* handle, Bq25798PowerSwitch mode) {
    tavo_check(handle);
    // The mode must fit the two-bit field. For example, PowerOff writes (2<<1)|1 = 0x05 into bits
    // 2-0, so 0x40 becomes 0x45.
    tavo_check((uint32_t)mode <= Bq25798PowerReset);
    // SDRV_DLY set: act now instead of after the chip's 10 s delay.
    update_8(handle, RegChargerControl2, ChargerControl2SdrvCtrl,
             (uint8_t)(ChargerControl2SdrvDly | (mode << ChargerControl2SdrvCtrlShift)));
}
