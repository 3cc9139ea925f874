// The charger model driven by the image's own driver through a bus that hands every transfer to the
// model byte by byte, on a clock the test moves.
#include "bq25798_model.h"

#include "bq25798.h"
#include "bq25798_bus.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Free bus functions below reach the fixture's model only through this pointer; the fixture sets
// it in its constructor and clears it in its destructor, so only one fixture may exist at a time.
sim::Bq25798Model* chip;
// The bus functions shown ignore their handle argument, so any distinct non-null value serves the
// driver as a bus handle.
TavoHalI2cBusHandle* const kHandle = reinterpret_cast<TavoHalI2cBusHandle*>(0x2000);

class Bq25798ModelTest : public ::testing::Test {
protected:
    // `now` and `events` are declared before `model`, so both exist when the model takes its clock
    // and scheduler; every delay the model asks for is queued at `now + delay`.
    Bq25798ModelTest()
        : model({[this] { return now; },
                 [this](uint64_t delay, std::function<void()> fn) { events.emplace(now + delay, std::move(fn)); }},
                conditions()) {
        chip = &model;
        // Each INT level change is recorded in order, so a pulse shows up as {false, true}.
        model.on_int = [this](bool level) { int_levels.push_back(level); };
        model.on_power_action = [this](sim::Bq25798PowerAction a) { actions.push_back(a); };
    }
    ~Bq25798ModelTest() override { chip = nullptr; }
    // A 3800 mV battery under a 300 mA load; the first ADC reads expect exactly these two values.
    static sim::Bq25798Conditions conditions() {
        sim::Bq25798Conditions c;
        c.battery_mv = 3800;
        c.load_ma = 300;
        return c;
    }
    // The multimap keeps events in time order, and in insertion order for equal times. Each event
    // is extracted before it runs, so events it schedules at or before `t` are still picked up.
    // `now` is set to the event's time first, so its own delays count from there. `now` ends at
    // `t` even when nothing was due.
    void run_until(uint64_t t) {
        while(!events.empty() && events.begin()->first <= t) {
            auto node = events.extract(events.begin());
            now = node.key();
            node.mapped()();
        }
        now = t;
    }
    // An ASSERT in this helper stops only the helper on failure, not the calling test.
    void bring_up() {
        ASSERT_TRUE(bq25798_init(kHandle));
        ASSERT_TRUE(bq25798_reset(kHandle));
        ASSERT_TRUE(bq25798_set_cfg(kHandle));
        ASSERT_TRUE(bq25798_set_charge_current_limit(kHandle, 1500));
        ASSERT_TRUE(bq25798_set_charge_voltage_limit(kHandle, 4200));
    }
    // A failed read is recorded as a test failure, and a zeroed status is still returned.
    Bq25798ChargerStatus status() {
        Bq25798ChargerStatus s{};
        EXPECT_TRUE(bq25798_get_charger_status(kHandle, &s));
        return s;
    }

    uint64_t now = 0;
    std::multimap<uint64_t, std::function<void()>> events;
    sim::Bq25798Model model;
    std::vector<bool> int_levels;
    std::vector<sim::Bq25798PowerAction> actions;
};

constexpr uint64_t kSecond = 1'000'000'000ULL;

} // namespace

// A register read is an address write, a stop, then a fresh read start. It fails if either start
// or the address byte is not acknowledged, which is how a removed chip answers.
extern "C" bool bq25798_bus_read(TavoHalI2cBusHandle*, uint8_t reg, uint8_t* data, size_t size) {
    if(!chip->i2c_start(false) || !chip->i2c_write(reg)) return false;
    chip->i2c_stop();
    if(!chip->i2c_start(true)) return false;
    for(size_t i = 0; i < size; i++) data[i] = chip->i2c_read();
    chip->i2c_stop();
    return true;
}

// Only the start's acknowledge is checked; the data bytes' acknowledges are ignored.
extern "C" bool bq25798_bus_write(TavoHalI2cBusHandle*, const uint8_t* data, size_t size) {
    if(!chip->i2c_start(false)) return false;
    for(size_t i = 0; i < size; i++) chip->i2c_write(data[i]);
    chip->i2c_stop();
    return true;
}

TEST_F(Bq25798ModelTest, DriverBringUpSetsTheLimits) {
    EXPECT_EQ(model.input_current_limit_ma(), 3000u); // data-sheet reset value
    EXPECT_EQ(model.peek(0x0F), 0xA2);
    bring_up();
    // The input limit falls from the 3000 mA reset value to 500 mA during bring-up.
    EXPECT_EQ(model.input_current_limit_ma(), 500u);
    EXPECT_EQ(model.charge_current_limit_ma(), 1500u);
    EXPECT_EQ(model.charge_voltage_limit_mv(), 4200u);
    EXPECT_EQ(model.peek(0x10), 0x80); // watchdog off, WD_RST cleared itself
    EXPECT_EQ(model.peek(0x28), 0xFE);
    // A reset returns both the input limit and register 0x28 to their reset values.
    ASSERT_TRUE(bq25798_reset(kHandle));
    EXPECT_EQ(model.input_current_limit_ma(), 3000u);
    EXPECT_EQ(model.peek(0x28), 0x00);
}

TEST_F(Bq25798ModelTest, AdcFollowsTheBatteryOverTime) {
    bring_up();
    Bq25798AdcValues adc{};
    ASSERT_TRUE(bq25798_get_adc_values(kHandle, &adc));
    EXPECT_EQ(adc.bat_v, 3800);
    // A negative battery current is discharge at the configured 300 mA load.
    EXPECT_EQ(adc.bat_i, -300);
    EXPECT_EQ(adc.usb_v, 0);
    EXPECT_NEAR(adc.temp_charger, 35.0f, 0.01);
    EXPECT_NEAR(adc.temp_bat_pct, 50.0f, 0.1);
    EXPECT_EQ(status().vbat_present, 1);
    EXPECT_EQ(status().vbus_present, 0);
    run_until(3600 * kSecond); // an hour at 300 mA
    ASSERT_TRUE(bq25798_get_adc_values(kHandle, &adc));
    // 300 mAh drawn over the hour shows as a 90 mV drop, to within 1 mV.
    EXPECT_NEAR(adc.bat_v, 3800 - 90, 1);
    ASSERT_TRUE(bq25798_adc_enable(kHandle, false));
    run_until(7200 * kSecond);
    ASSERT_TRUE(bq25798_get_adc_values(kHandle, &adc));
    EXPECT_NEAR(adc.bat_v, 3800 - 90, 1); // the stopped ADC keeps its last results
}

TEST_F(Bq25798ModelTest, VbusPlugPulsesTheInterruptAndCharges) {
    bring_up();
    uint32_t flags = 0;
    ASSERT_TRUE(bq25798_get_charger_irq_flags(kHandle, &flags));
    // Plugging VBUS pulls INT low at once; the line's release comes from a scheduled event.
    model.set_vbus(true, 5000);
    EXPECT_EQ(int_levels, std::vector<bool>{false});
    // INT is released again within 300 µs of virtual time.
    run_until(now + 300'000);
    EXPECT_EQ(int_levels, (std::vector<bool>{false, true}));
    ASSERT_TRUE(bq25798_get_charger_irq_flags(kHandle, &flags));
    EXPECT_TRUE(flags & Bq25798ChargerFlagVbusPresent);
    EXPECT_TRUE(flags & Bq25798ChargerFlagChargeStatus);
    ASSERT_TRUE(bq25798_get_charger_irq_flags(kHandle, &flags));
    EXPECT_EQ(flags, 0u); // reading cleared them
    Bq25798ChargerStatus s = status();
    EXPECT_EQ(s.vbus_present, 1);
    EXPECT_EQ(s.chg_stat, Bq25798ChargerStatusChargeStatFast);
    Bq25798AdcValues adc{};
    ASSERT_TRUE(bq25798_get_adc_values(kHandle, &adc));
    EXPECT_GT(adc.bat_i, 0);
    // The limit of 500 mA set during bring-up still caps the USB current.
    EXPECT_LE(adc.usb_i, 500);
    // A masked change (charge state) does not pull the line.
    ASSERT_TRUE(bq25798_set_input_current_limit(kHandle, 3000));
    // 20 hours is enough to charge from about 3710 mV up to the 4200 mV limit and terminate. No
    // further INT edge may appear.
    run_until(now + 20 * 3600 * kSecond);
    EXPECT_EQ(status().chg_stat, Bq25798ChargerStatusChargeStatTermination);
    EXPECT_EQ(int_levels.size(), 2u);
    EXPECT_NEAR(model.battery_mv(), 4200, 1);
    model.set_vbus(false);
    EXPECT_EQ(status().chg_stat, Bq25798ChargerStatusChargeStatNot);
}

TEST_F(Bq25798ModelTest, PowerSwitchActsAfterTheTransfer) {
    bring_up();
    bq25798_power_switch(kHandle, Bq25798PowerReset);
    EXPECT_TRUE(actions.empty());
    run_until(now + 1);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], sim::Bq25798PowerAction::SystemReset);
    // The bits the power switch set in register 0x11 have cleared themselves once the action ran.
    EXPECT_EQ(model.peek(0x11) & 0x06, 0);
    bq25798_power_switch(kHandle, Bq25798PowerOff);
    run_until(now + 1);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1], sim::Bq25798PowerAction::ShipMode);
}

TEST_F(Bq25798ModelTest, VanishedChargerAnswersNothing) {
    bring_up();
    // A removed chip does not acknowledge start, so every read and init fails until it is put
    // back.
    model.set_removed(true);
    Bq25798ChargerStatus s{};
    EXPECT_FALSE(bq25798_get_charger_status(kHandle, &s));
    EXPECT_FALSE(bq25798_init(kHandle));
    model.set_removed(false);
    EXPECT_TRUE(bq25798_init(kHandle));
}

TEST_F(Bq25798ModelTest, BatteryRemovalRaisesItsFlagAndStatus) {
    bring_up();
    uint32_t flags = 0;
    ASSERT_TRUE(bq25798_get_charger_irq_flags(kHandle, &flags));
    // The VBAT-present flag is latched, but the configuration keeps INT from moving.
    model.set_battery(false, 0);
    EXPECT_EQ(status().vbat_present, 0);
    ASSERT_TRUE(bq25798_get_charger_irq_flags(kHandle, &flags));
    EXPECT_EQ(flags, (uint32_t)Bq25798ChargerFlagVbatPresent);
    EXPECT_TRUE(int_levels.empty()); // masked by the configuration
}
