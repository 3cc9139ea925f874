// The driver against a register file that records every write as the bytes on the wire.
#include "bq25798.h"
#include "log_capture.h"
#include "bq25798_bus.h"

#include "tavo/core/log.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Register file of 256 bytes indexed by address. `writes` keeps each write exactly as it went on
// the wire: the address, then the values. The fail flags make every later read or write return
// false.
struct FakeCharger {
    std::array<uint8_t, 256> regs{};
    std::vector<std::vector<uint8_t>> writes;
    bool fail_reads = false;
    bool fail_writes = false;
};

// The extern "C" bus functions receive only the handle, so they reach the current test's chip
// through this pointer. SetUp sets it and TearDown clears it.
FakeCharger* fake;
// A non-null dummy that passes tavo_check(handle). It is never dereferenced: the bus functions
// only compare it.
TavoHalI2cBusHandle* const kHandle = reinterpret_cast<TavoHalI2cBusHandle*>(0x1000);

class Bq25798Test : public ::testing::Test {
protected:
    void SetUp() override { fake = &chip; }
    void TearDown() override { fake = nullptr; }
    // Combines two registers high byte first, the same order the driver writes limits.
    uint16_t reg16(uint8_t reg) const { return (uint16_t)(chip.regs[reg] << 8 | chip.regs[reg + 1]); }
    FakeCharger chip;
};

} // namespace

extern "C" bool bq25798_bus_read(TavoHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size) {
    EXPECT_EQ(handle, kHandle);
    if(fake->fail_reads) return false;
    // The uint8_t cast wraps addresses past 0xFF back to 0, keeping a block read inside the array.
    // A failed read leaves `data` untouched.
    for(size_t i = 0; i < size; i++) data[i] = fake->regs[(uint8_t)(reg + i)];
    return true;
}

extern "C" bool bq25798_bus_write(TavoHalI2cBusHandle* handle, const uint8_t* data, size_t size) {
    EXPECT_EQ(handle, kHandle);
    // Recorded before the failure check, so an attempted write shows up even when it fails.
    fake->writes.emplace_back(data, data + size);
    if(fake->fail_writes) return false;
    // data[0] is the start address, and each following byte lands at the next register.
    for(size_t i = 1; i < size; i++) fake->regs[(uint8_t)(data[0] + i - 1)] = data[i];
    return true;
}

// 3300 becomes 330 = 0x014A, 4200 becomes 420 = 0x01A4, 1500 becomes 150 = 0x0096, and 5000
// becomes 500 = 0x01F4. Each is written high byte first after the register address.
TEST_F(Bq25798Test, LimitsAreWrittenAsBigEndianTenthUnits) {
    ASSERT_TRUE(bq25798_set_input_current_limit(kHandle, 3300));
    ASSERT_TRUE(bq25798_set_charge_voltage_limit(kHandle, 4200));
    ASSERT_TRUE(bq25798_set_charge_current_limit(kHandle, 1500));
    ASSERT_TRUE(bq25798_set_charge_current_limit(kHandle, 5000));
    const std::vector<std::vector<uint8_t>> expected = {
        {0x06, 0x01, 0x4A}, {0x01, 0x01, 0xA4}, {0x03, 0x00, 0x96}, {0x03, 0x01, 0xF4}};
    EXPECT_EQ(chip.writes, expected);
}

// EXPECT_EXIT runs each call in a child process. A failed tavo_check must end it with code 2 and
// the text "tavo_check failed". The covered cases are each limit one above its maximum, mode 4 and
// a null handle.
TEST_F(Bq25798Test, LimitsBeyondTheChipRangeStopTheSystem) {
    EXPECT_EXIT(bq25798_set_input_current_limit(kHandle, 3301), ::testing::ExitedWithCode(2), "tavo_check failed");
    EXPECT_EXIT(bq25798_set_charge_current_limit(kHandle, 5001), ::testing::ExitedWithCode(2), "tavo_check failed");
    EXPECT_EXIT(bq25798_set_charge_voltage_limit(kHandle, 4201), ::testing::ExitedWithCode(2), "tavo_check failed");
    EXPECT_EXIT(bq25798_power_switch(kHandle, (Bq25798PowerSwitch)4), ::testing::ExitedWithCode(2),
                "tavo_check failed");
    EXPECT_EXIT(bq25798_reset(nullptr), ::testing::ExitedWithCode(2), "tavo_check failed");
}

// Reads still succeed here, so set_cfg reaches its writes, and the first failed write is enough to
// make it return false.
TEST_F(Bq25798Test, FailedWriteIsReported) {
    chip.fail_writes = true;
    EXPECT_FALSE(bq25798_set_input_current_limit(kHandle, 500));
    EXPECT_FALSE(bq25798_set_charge_voltage_limit(kHandle, 4200));
    EXPECT_FALSE(bq25798_set_cfg(kHandle));
}

// 0x19 decodes to part 3, revision 1. 0x21 decodes to part 4, revision 1. A failed read leaves
// `info` at 0, so that log line shows ret 0, pn 0 and rev 0.
TEST_F(Bq25798Test, PartCheckAcceptsOnlyPartNumberThreeAndLogsTheLine) {
    tavo_log_set_level(TavoLogLevelInfo);
    std::string out;
    ASSERT_TRUE(tavo_log_add_handler(log_capture(&out)));
    chip.regs[0x48] = 0x19; // part 3, revision 1
    EXPECT_TRUE(bq25798_init(kHandle));
    chip.regs[0x48] = 0x21; // part 4, revision 1
    EXPECT_FALSE(bq25798_init(kHandle));
    chip.fail_reads = true;
    EXPECT_FALSE(bq25798_init(kHandle));
    tavo_log_remove_handler(log_capture(&out));
    // The first search also covers the tag prefix the log output puts before the message.
    EXPECT_NE(out.find("[bq25798] \x1b[0mret: 1 pn: 3 rev: 1\r\n"), std::string::npos);
    EXPECT_NE(out.find("ret: 1 pn: 4 rev: 1\r\n"), std::string::npos);
    EXPECT_NE(out.find("ret: 0 pn: 0 rev: 0\r\n"), std::string::npos);
}

TEST_F(Bq25798Test, PowerSwitchSetsModeAndNoDelayKeepingOtherBits) {
    struct Case {
        Bq25798PowerSwitch mode;
        uint8_t before;
        uint8_t after;
    };
    // The mode is shifted into bits 2-1 and bit 0 is set, while bits outside 2-0 stay. For
    // example, Reset turns 0xF0 into 0xF7. Shutdown clears the old 0x06 and writes 0x03. Idle
    // turns 0x86 into 0x81.
    const Case cases[] = {
        {Bq25798PowerOff, 0x40, 0x45},      // 10 in bits 2-1, bit 0 set, bit 6 kept
        {Bq25798PowerReset, 0xF0, 0xF7},
        {Bq25798PowerShutdown, 0x06, 0x03}, // old mode bits replaced
        {Bq25798PowerIdle, 0x86, 0x81},
    };
    for(const Case& c : cases) {
        chip.regs[0x11] = c.before;
        bq25798_power_switch(kHandle, c.mode);
        EXPECT_EQ(chip.regs[0x11], c.after) << "mode " << c.mode;
    }
}

TEST_F(Bq25798Test, PowerSwitchWritesNothingWhenTheReadFails) {
    chip.fail_reads = true;
    // update_8 returns after the failed read, so the write list stays empty.
    bq25798_power_switch(kHandle, Bq25798PowerOff);
    EXPECT_TRUE(chip.writes.empty());
}

// Each read-modify-write shows up as one write built from the preset register. The watchdog
// register goes from 0x85 to 0x88, control 3 from 0x00 to 0x10, and control 5 from 0x16 to 0xB4.
// NTC control 1 becomes 0x34, and the 500 mA input limit goes out as 0x0032.
TEST_F(Bq25798Test, ConfigurationSequence) {
    chip.regs[0x10] = 0x85; // data-sheet defaults
    chip.regs[0x11] = 0x40;
    chip.regs[0x12] = 0x00;
    chip.regs[0x14] = 0x16;
    ASSERT_TRUE(bq25798_set_cfg(kHandle));
    const std::vector<std::vector<uint8_t>> expected = {
        {0x10, 0x88}, {0x28, 0xFE}, {0x29, 0xFF}, {0x2A, 0xFF}, {0x2B, 0xFF}, {0x2E, 0x80}, {0x11, 0x00},
        {0x12, 0x10}, {0x14, 0xB4}, {0x17, 0x72}, {0x18, 0x34}, {0x06, 0x00, 0x32}};
    EXPECT_EQ(chip.writes, expected);
}

// The fake only stores bytes, so the reset write does not change 0x0F. The charge-enable calls
// then toggle bit 5 alone: 0xA2 becomes 0x82, then 0xA2 again.
TEST_F(Bq25798Test, ResetAdcAndChargeEnable) {
    chip.regs[0x0F] = 0xA2;
    ASSERT_TRUE(bq25798_reset(kHandle));
    ASSERT_TRUE(bq25798_adc_enable(kHandle, false));
    ASSERT_TRUE(bq25798_adc_enable(kHandle, true));
    ASSERT_TRUE(bq25798_charge_enable(kHandle, false));
    EXPECT_EQ(chip.regs[0x0F], 0x82);
    ASSERT_TRUE(bq25798_charge_enable(kHandle, true));
    EXPECT_EQ(chip.regs[0x0F], 0xA2);
    const std::vector<std::vector<uint8_t>> expected = {
        {0x09, 0x40}, {0x2E, 0x00}, {0x2E, 0x80}, {0x0F, 0x82}, {0x0F, 0xA2}};
    EXPECT_EQ(chip.writes, expected);
}

TEST_F(Bq25798Test, StatusFaultAndFlagsDecode) {
    // 0x09 sets bits 0 and 3. In the next register, charge status sits in bits 7-5 and VBUS status
    // in bits 4-1.
    chip.regs[0x1B] = 0x09;            // VBUS present, power good
    chip.regs[0x1C] = (3 << 5) | (1 << 1); // fast charge, SDP
    chip.regs[0x1D] = 0x01;            // battery present
    chip.regs[0x20] = 0x40;            // VBUS over-voltage
    chip.regs[0x21] = 0x80;            // VSYS short
    // Flag bytes combine little-endian: 0x01, 0x02<<8 = 0x200, 0x20<<16 = 0x200000 and 0x10<<24 =
    // 0x10000000.
    chip.regs[0x22] = 0x01;
    chip.regs[0x23] = 0x02;
    chip.regs[0x24] = 0x20;
    chip.regs[0x25] = 0x10;
    Bq25798ChargerStatus status{};
    ASSERT_TRUE(bq25798_get_charger_status(kHandle, &status));
    EXPECT_EQ(status.vbus_present, 1);
    EXPECT_EQ(status.power_good, 1);
    EXPECT_EQ(status.chg_stat, Bq25798ChargerStatusChargeStatFast);
    EXPECT_EQ(status.vbus_stat, Bq25798ChargerStatusVbusStatSdp);
    EXPECT_EQ(status.vbat_present, 1);
    Bq25798ChargerFault fault{};
    ASSERT_TRUE(bq25798_get_charger_fault(kHandle, &fault));
    EXPECT_EQ(fault.vbus_ovp, 1);
    EXPECT_EQ(fault.vsys_short, 1);
    uint32_t flags = 0;
    ASSERT_TRUE(bq25798_get_charger_irq_flags(kHandle, &flags));
    EXPECT_EQ(flags, (uint32_t)(Bq25798ChargerFlagVbusPresent | Bq25798ChargerFlagVbatPresent |
                                Bq25798ChargerFlagAdcDone | Bq25798ChargerFlagVbatOtgLow));
}

TEST_F(Bq25798Test, AdcValuesAreScaledFromBigEndianRegisters) {
    // The signed battery current 0xFE0C is -500. The die temperature 0xFFF6 is -10, which the
    // driver halves to -5.0. The thermistor word 512 scales to 50 %.
    const uint8_t from_0x31[] = {0x01, 0xF4, 0xFE, 0x0C, 0x13, 0x88};  // 500 mA, -500 mA, 5000 mV
    const uint8_t from_0x3B[] = {0x0E, 0x74, 0x0E, 0xD8, 0x02, 0x00, 0xFF, 0xF6}; // 3700, 3800, 512, -10
    std::copy(std::begin(from_0x31), std::end(from_0x31), chip.regs.begin() + 0x31);
    std::copy(std::begin(from_0x3B), std::end(from_0x3B), chip.regs.begin() + 0x3B);
    Bq25798AdcValues adc{};
    ASSERT_TRUE(bq25798_get_adc_values(kHandle, &adc));
    EXPECT_EQ(adc.usb_i, 500);
    EXPECT_EQ(adc.bat_i, -500);
    EXPECT_EQ(adc.usb_v, 5000);
    EXPECT_EQ(adc.bat_v, 3700);
    EXPECT_EQ(adc.sys_v, 3800);
    EXPECT_NEAR(adc.temp_bat_pct, 50.0, 0.001);
    EXPECT_FLOAT_EQ(adc.temp_charger, -5.0f);
    // With reads failing, the first block read fails and the call returns false before touching
    // the second block.
    chip.fail_reads = true;
    EXPECT_FALSE(bq25798_get_adc_values(kHandle, &adc));
}
