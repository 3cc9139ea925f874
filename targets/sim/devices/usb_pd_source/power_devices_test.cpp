// Scenario sections for the power devices, and the wiring between cable, controller and charger.
#include "power_devices.h"

#include "board.h"
#include "sim_core.h"
#include "test_clock.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

namespace {

// The test clock counts in nanoseconds.
constexpr uint64_t kSecond = 1'000'000'000ULL;

struct Parsed {
    bool ok;
    std::string error;
    sim::PowerScenario scenario;
};

// The scenario holds only plain values, so the cJSON tree can be freed before this returns.
Parsed parse(const char* json) {
    Parsed p;
    cJSON* root = cJSON_Parse(json);
    EXPECT_NE(root, nullptr) << json;
    p.ok = sim::power_scenario_parse(root, &p.scenario, &p.error);
    cJSON_Delete(root);
    return p;
}

TEST(PowerScenario, ReadsChargerAndUsbSections) {
    const Parsed p = parse(R"({"charger": {"battery_mv": 3650, "load_ma": 120,
                                           "events": [{"at_s": 3, "remove": true}]},
                               "usb": {"attach_at_s": 1, "typec_level": 2, "cc_line": 2, "revision": 2,
                                       "capabilities": [{"fixed_mv": 5000, "ma": 3000},
                                                        {"pps_min_mv": 3300, "pps_max_mv": 11000, "ma": 3000}]}})");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.scenario.charger.battery_mv, 3650);
    EXPECT_EQ(p.scenario.charger.load_ma, 120);
    ASSERT_EQ(p.scenario.charger_events.size(), 1u);
    EXPECT_EQ(p.scenario.charger_events[0].remove, true);
    EXPECT_TRUE(p.scenario.usb);
    EXPECT_EQ(p.scenario.source.typec_level, 2);
    // "revision": 2 in the file becomes header value 1.
    EXPECT_EQ(p.scenario.source.revision, 1);
    EXPECT_EQ(p.scenario.source.pdos,
              (std::vector<uint32_t>{sim::pd_fixed_pdo(5000, 3000), sim::pd_pps_pdo(3300, 11000, 3000)}));
    // An empty object leaves usb false: no cable.
    EXPECT_FALSE(parse("{}").scenario.usb);
}

TEST(PowerScenario, MalformedValuesAreNamed) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"charger": 5})", "charger: \"charger\" must be an object"},
        {R"({"charger": {"battery_mv": "high"}})", "charger: \"battery_mv\" must be a number"},
        {R"({"charger": {"events": [{"remove": 1}]}})", "charger: \"remove\" must be true or false"},
        {R"({"charger": {"events": [3]}})", "charger: charger events must be objects"},
        {R"({"usb": {"typec_level": 4}})", "usb: \"typec_level\" must be a number"},
        {R"({"usb": {"capabilities": [{"ma": 3000}]}})", "usb: a capability needs"},
        {R"({"usb": {"capabilities": [{},{},{},{},{},{},{},{}]}})", "usb: \"capabilities\" must be a list of at most 7"},
    };
    for(const auto& c : cases) {
        const Parsed p = parse(c.json);
        EXPECT_FALSE(p.ok) << c.json;
        // rfind(..., 0) == 0 checks for a prefix, so a range message passes whatever numbers
        // std::to_string prints after it.
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << c.json << " gave " << p.error;
    }
}

TEST(PowerDevices, CableFeedsTheChargerAndTheChargerCanVanish) {
    const Parsed p = parse(R"({"charger": {"events": [{"at_s": 3, "remove": true}]},
                               "usb": {"attach_at_s": 1, "capabilities": [{"fixed_mv": 5000, "ma": 3000}]}})");
    ASSERT_TRUE(p.ok) << p.error;
    sim::test::ManualClock clock;
    sim::PowerDevices devices(clock.env(), p.scenario);
    devices.start();
    // Bit 0 of register 0x1B is clear before the cable attaches at 1 s and set after it, which
    // shows the source's VBUS reaching the charger.
    EXPECT_EQ(devices.charger().peek(0x1B) & 1, 0);
    clock.run_for(2 * kSecond);
    EXPECT_TRUE(devices.source().attached());
    EXPECT_EQ(devices.charger().peek(0x1B) & 1, 1);
    // The charger answers I2C while present; the remove event at 3 s, passed by running to 4 s,
    // makes it stop answering.
    EXPECT_TRUE(devices.charger().i2c_start(false));
    devices.charger().i2c_stop();
    clock.run_for(2 * kSecond);
    EXPECT_FALSE(devices.charger().i2c_start(false));
}

// The service reads PC6 as an input without a pull and waits for falling edges; the board's pull-up
// must hold the line high between the chip's pulses, or no edge ever comes.
TEST(PowerDevices, ChargerInterruptLineRestsHighAndPulsesLow) {
    const Parsed p = parse(R"({"usb": {"attach_at_s": 1, "capabilities": [{"fixed_mv": 5000, "ma": 3000}]}})");
    ASSERT_TRUE(p.ok) << p.error;
    sim::reset();
    sim::Board board;
    sim::test::ManualClock clock;
    sim::PowerDevices devices(clock.env(), p.scenario);
    devices.attach(board);
    sim::GpioPortModel& port = board.gpio('C');
    // The mode field of pin 6 is bits 12 and 13; clearing both leaves the pin as an input.
    port.write(0x00, port.read(0x00, 4) & ~(3u << 12), 4); // PC6 input, no pull
    devices.start();
    // High from the set_external in attach(), with nothing driving the line yet.
    EXPECT_TRUE(port.level(6));
    // Just after the cable attaches at 1 s the chip pulls the line low; a second later it has let
    // it go high again.
    clock.run_for(kSecond + 100'000); // the cable brings VBUS: the line is pulled low
    EXPECT_FALSE(port.level(6));
    clock.run_for(kSecond);
    EXPECT_TRUE(port.level(6));
    devices.detach(board);
    sim::reset();
}

} // namespace
