// The power service on the kernel and the virtual board: the charger on I2C1 with its interrupt line,
// UCPD1 with a USB PD source on the cable, each set up from a scenario as velmora-sim reads it.
#include "power.h"
#include "power_i.h"

#include "board.h"
#include "image_vectors.h"
#include "kernel_fixture.h"
#include "power_devices.h"
#include "sim_core.h"

#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo/core/record.h"
#include "tavo/core/thread.h"
#include "tavo_hal.h"
#include "tavo_hal_test_support.h"
#include "tavo_hal_clock.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern "C" void EXTI6_IRQHandler(void);

namespace {

constexpr uint64_t kNsPerS = 1'000'000'000ull;
constexpr int kExti6Irq = 17;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The hardware layer keeps its state (pin callbacks, DMA channels, interrupt slots) for the life of the
// process, as it does on the device for the life of the image; every scenario therefore runs in a
// process of its own, started from scratch like a power-on.
class PowerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        sim::reset();
        board_ = std::make_unique<sim::Board>();
    }
    void TearDown() override {
        sim::reset();
        if(devices_) devices_->detach(*board_);
        devices_.reset();
        board_.reset();
    }

    void load(const char* scenario_json) {
        cJSON* root = cJSON_Parse(scenario_json);
        ASSERT_NE(root, nullptr);
        sim::PowerScenario scenario;
        std::string error;
        const bool ok = sim::power_scenario_parse(root, &scenario, &error);
        cJSON_Delete(root);
        ASSERT_TRUE(ok) << error;
        sim::PdSourceEnv env{
            [] { return sim::now_ns(); },
            [](uint64_t delay, std::function<void()> fn) { return sim::schedule_in(delay, std::move(fn)); },
            [](uint64_t id) { sim::cancel(id); },
        };
        devices_ = std::make_unique<sim::PowerDevices>(env, std::move(scenario));
        devices_->attach(*board_);
    }

    // Boots the hardware layer the service needs, starts "PowerSrv" and runs `body` once the record
    // "power" exists; the run ends when `body` returns.
    CoreRun run(const std::function<void(Power*)>& body, uint64_t limit_s = 120) {
        return core_run(
            [&] {
                tavo_hal_init_early();
                tavo_hal_clock_init();
                TavoThread* service = tavo_thread_alloc_service("PowerSrv", 2048, power_srv_app, nullptr);
                tavo_thread_start(service);
                Power* power = static_cast<Power*>(tavo_record_open(RECORD_POWER));
                body(power);
            },
            [this] {
                // Power-on: the scenario's clock starts with the run.
                devices_->start();
                sim::nvic_set_handler(kExti6Irq, EXTI6_IRQHandler);
                install_image_vectors();
            },
            limit_s * kNsPerS);
    }

    // What crossed the cable, one line per message, for failure messages.
    std::string wire() const {
        std::string text;
        for(const sim::PdTrace& e : devices_->source().trace()) {
            text += std::to_string(e.at_ns / 1000) + " us " + (e.from_source ? "source " : "sink ") + e.what + "\n";
        }
        return text;
    }

    // Runs `scenario` in a child process; its failures are reported there and fail the test here.
    void in_fresh_process(const std::function<void()>& scenario) { in_fresh_image(scenario); }

    std::unique_ptr<sim::Board> board_;
    std::unique_ptr<sim::PowerDevices> devices_;
};



TEST_F(PowerServiceTest, BatteryPresentPollsForSixtySecondsWithoutACrash) {
    in_fresh_process([&] {
        load(R"({"charger": {"battery_present": true, "battery_mv": 3900, "load_ma": 300}})");
        bool ready = false, usb = true;
        PowerInfo info = {};
        uint64_t end_ns = 0;
        CoreRun r = run([&](Power* power) {
            tavo_delay_ms(60'000);
            ready = power_is_battery_ready(power);
            usb = power_is_usb_connected(power);
            power_get_info(power, &info);
            end_ns = sim::now_ns();
        });

        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_GE(end_ns, 60 * kNsPerS);
        EXPECT_TRUE(ready);
        EXPECT_FALSE(usb);
        // Start-up in its order, once.
        const char* lines[] = {"Configuring interrupt source", "Initializing charger", "Charger is ready",
                               "Battery is present", "Running event loop"};
        size_t at = 0;
        for(const char* line : lines) {
            const size_t found = r.log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << r.log;
            at = found;
        }
        EXPECT_EQ(r.log.find("Charger is absent"), std::string::npos);
        // The filtered voltage follows the battery; a discharging 3.9 V cell is Normal and well above 50 %.
        EXPECT_NEAR(info.voltage_battery, devices_->charger().battery_mv(), 25.0);
        EXPECT_FALSE(info.is_charging);
        EXPECT_GT(info.charge, 50);
        EXPECT_LE(info.charge, 100);
        EXPECT_EQ(info.charge_ilim_battery, 1500u);
        // The service configured the chip as it starts: charge current and voltage limits, watchdog off.
        EXPECT_EQ(devices_->charger().charge_current_limit_ma(), 1500u);
        EXPECT_EQ(devices_->charger().charge_voltage_limit_mv(), 4200u);
    });
}

TEST_F(PowerServiceTest, ChargerRemovedAfterStartStopsTheSystemAtTheNextPoll) {
    in_fresh_process([&] {
        load(R"({"charger": {"battery_present": true, "events": [{"at_s": 5.5, "remove": true}]}})");
        CoreRun r = run([&](Power*) { tavo_delay_ms(60'000); });

        ASSERT_EQ(r.result.reason, sim::StopReason::Halted) << r.log;
        // The poll runs once a second: the first one after the removal finds the charger silent.
        EXPECT_GE(sim::now_ns(), 5'500'000'000ull);
        EXPECT_LE(sim::now_ns(), 6'700'000'000ull);
    });
}

TEST_F(PowerServiceTest, AbsentChargerAtStartIsLoggedAndTheFirstPollStops) {
    in_fresh_process([&] {
        load(R"({"charger": {"present": false}})");
        CoreRun r = run([&](Power*) { tavo_delay_ms(60'000); });

        ASSERT_EQ(r.result.reason, sim::StopReason::Halted) << r.log;
        EXPECT_NE(r.log.find("Charger is absent"), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("Battery is not present"), std::string::npos) << r.log;
        EXPECT_LE(sim::now_ns(), 1'700'000'000ull);
    });
}

// Charging starts with the cable; fast charge starts the PD sink, whose 5 V contract is followed by
// the service's request for 9 V.
TEST_F(PowerServiceTest, FiveVoltContractWithSeveralCapabilitiesIsFollowedByNineVolts) {
    in_fresh_process([&] {
        load(R"({"charger": {"battery_mv": 3700},
                 "usb": {"attach_at_s": 2, "typec_level": 3, "capabilities": [
                   {"fixed_mv": 5000, "ma": 3000}, {"fixed_mv": 9000, "ma": 3000}, {"fixed_mv": 15000, "ma": 3000},
                   {"pps_min_mv": 3300, "pps_max_mv": 11000, "ma": 3000}]}})");
        PowerPdInfo pd = {};
        bool usb = false;
        CoreRun r = run([&](Power* power) {
            tavo_delay_ms(20'000);
            power_get_pd_info(power, &pd);
            usb = power_is_usb_connected(power);
        });

        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_TRUE(usb);
        EXPECT_NE(r.log.find("Initializing USB PD"), std::string::npos) << r.log;
        const size_t five = r.log.find("USB PD Mode: 5.000V 3.000A");
        const size_t nine = r.log.find("USB PD Mode: 9.000V 3.000A");
        ASSERT_NE(five, std::string::npos) << r.log;
        ASSERT_NE(nine, std::string::npos) << r.log << wire();
        EXPECT_LT(five, nine);
        EXPECT_NE(r.log.find("PD Capabilities: 4 (default 3.000A)"), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("[4] PPS 3.300-11.000V 3.000A"), std::string::npos) << r.log;
        // The source runs the fixed 9 V object and the charger may draw what the contract allows.
        EXPECT_EQ(devices_->source().vbus_mv(), 9000u);
        EXPECT_EQ(devices_->source().contract_position(), 2u);
        EXPECT_EQ(devices_->charger().input_current_limit_ma(), 3000u);
        EXPECT_EQ(pd.voltage_set, 9000u);
        EXPECT_EQ(pd.current_max, 3000u);
        EXPECT_EQ(pd.cap_id, 2u) << wire();
        EXPECT_EQ(pd.cap_number, 4u);
        EXPECT_EQ(pd.cc_line, 1u);
    });
}

TEST_F(PowerServiceTest, PpsContractIsRefreshedEveryTenSecondsWithoutNewReports) {
    in_fresh_process([&] {
        load(R"({"charger": {"battery_mv": 3700},
                 "usb": {"attach_at_s": 1, "capabilities": [
                   {"fixed_mv": 5000, "ma": 3000}, {"pps_min_mv": 3300, "pps_max_mv": 11000, "ma": 3000}]}})");
        unsigned requests_at_start = 0;
        CoreRun r = run([&](Power*) {
            tavo_delay_ms(10'000);
            requests_at_start = devices_->source().requests();
            tavo_delay_ms(40'000);
        });

        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        // 450 in the voltage field, 60 in the current field: 9 V at 3 A from object 2.
        EXPECT_EQ(devices_->source().vbus_mv(), 9000u);
        EXPECT_EQ(devices_->source().contract_position(), 2u);
        EXPECT_EQ(devices_->source().contract_ma(), 3000u);
        const unsigned refreshes = devices_->source().requests() - requests_at_start;
        EXPECT_GE(refreshes, 3u);
        EXPECT_LE(refreshes, 5u);
        // The source would fall back after 15 s without a request; it never had to.
        EXPECT_EQ(devices_->source().hard_resets_sent(), 0u);
        EXPECT_EQ(count(r.log, "USB PD Mode: 9.000V"), 1u) << r.log;
    });
}

} // namespace

TEST_F(PowerServiceTest, ThirdHardResetFallsBackToTheTypeCCurrent) {
    in_fresh_process([&] {
        load(R"({"charger": {"battery_mv": 3700},
                 "usb": {"attach_at_s": 1, "typec_level": 2, "hard_resets_on_request": 3, "capabilities": [
                   {"fixed_mv": 5000, "ma": 3000}, {"fixed_mv": 9000, "ma": 3000}]}})");
        CoreRun r = run([&](Power*) { tavo_delay_ms(10'000); });

        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(count(r.log, "HRST"), 3u) << r.log << wire();
        const size_t fallback = r.log.find("Fallback to passive mode");
        ASSERT_NE(fallback, std::string::npos) << r.log << wire();
        // The last contract reported is the plain Type-C one, and the charger draws no more than that.
        EXPECT_NE(r.log.find("USB PD Mode: 5.000V 1.500A", fallback), std::string::npos) << r.log;
        EXPECT_EQ(devices_->charger().input_current_limit_ma(), 1500u);
    });
}

TEST_F(PowerServiceTest, SourceAskingForSinkCapabilitiesGetsFiveAndNineVolts) {
    in_fresh_process([&] {
        load(R"({"charger": {"battery_mv": 3700},
                 "usb": {"attach_at_s": 1, "ask_sink_caps": true, "capabilities": [{"fixed_mv": 5000, "ma": 3000}]}})");
        CoreRun r = run([&](Power*) { tavo_delay_ms(5'000); });

        ASSERT_EQ(r.result.reason, sim::StopReason::Returned) << r.log;
        EXPECT_EQ(devices_->source().sink_caps(), (std::vector<uint32_t>{0x0401912C, 0x0402D12C})) << wire();
        // A single 5 V capability leaves nothing to follow up with.
        EXPECT_EQ(count(r.log, "USB PD Mode:"), 2u) << r.log;
        EXPECT_EQ(r.log.find("USB PD Mode: 9.000V"), std::string::npos) << r.log;
    });
}

// What the service asks of the charger's power switch, as the chip model sees it.
struct PowerSwitchCase {
    const char* name;
    std::function<void(Power*)> call;
    sim::Bq25798PowerAction action;
    sim::StopReason stop; // a hardware reboot that leaves the system running ends in the crash report
};

class PowerSwitchTest : public PowerServiceTest, public ::testing::WithParamInterface<PowerSwitchCase> {};

TEST_P(PowerSwitchTest, ReachesTheCharger) {
    in_fresh_process([&] {
        load(R"({"charger": {"battery_mv": 3900}})");
        std::vector<sim::Bq25798PowerAction> actions;
        devices_->charger().on_power_action = [&](sim::Bq25798PowerAction a) { actions.push_back(a); };
        CoreRun r = run([&](Power* power) {
            tavo_delay_ms(2'000);
            GetParam().call(power);
        });

        EXPECT_EQ(r.result.reason, GetParam().stop) << r.log;
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0], GetParam().action);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PowerSwitchTest,
    ::testing::Values(PowerSwitchCase{"Off", [](Power* p) { EXPECT_TRUE(power_off(p)); },
                                      sim::Bq25798PowerAction::ShipMode, sim::StopReason::Returned},
                      PowerSwitchCase{"HardwareReboot", [](Power* p) { power_reboot(p, PowerRebootHardware); },
                                      sim::Bq25798PowerAction::SystemReset, sim::StopReason::Halted}),
    [](const ::testing::TestParamInfo<PowerSwitchCase>& info) { return std::string(info.param.name); });
