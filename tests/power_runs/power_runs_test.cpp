// The power service as velmora-sim runs it: the whole image, without a card, on the virtual board, with
// the charger and the USB-C source set up by a --scenario file. What the service did is read from its
// log lines, each stamped with the tick count (ms) at which it was printed.
#include "run_program.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPollMs = 1000;
// Ticks run a few milliseconds behind the scenario's clock, which starts at power-on.
constexpr uint32_t kTickSlackMs = 50;

// A log line the run prints, after the one expected before it: it holds `text`, and its tick lies in
// [from_ms, to_ms].
struct Expected {
    std::string text;
    uint32_t from_ms = 0;
    uint32_t to_ms = UINT32_MAX;
};

// The first poll after something happened at `at_ms` notices it.
Expected noticed_by_poll(const std::string& text, uint32_t at_ms) {
    return {text, at_ms - kTickSlackMs, at_ms + kPollMs + kTickSlackMs};
}

struct PowerRun {
    std::string name;
    std::string scenario;
    std::string options; // besides --boot-mode update and --scenario
    int exit_code;
    bool crash; // the run ends in the power service's crash report
    std::vector<Expected> lines;
};

void PrintTo(const PowerRun& run, std::ostream* os) {
    *os << run.name;
}

const std::vector<Expected> kStartUp = {{"[Power] Configuring interrupt source"}, {"[Power] Initializing charger"},
                                        {"[Power] Charger is ready"},             {"[Power] Battery is present"},
                                        {"[Power] Running event loop"}};

std::vector<Expected> after_start_up(std::vector<Expected> lines) {
    lines.insert(lines.begin(), kStartUp.begin(), kStartUp.end());
    return lines;
}

// A battery-present device for 60 s. The battery is taken out for 2 s every 8 s: its presence raises no
// interrupt (the service masks that flag), so each change logged within a second is a poll's doing, and
// the changes keep the system from counting as idle until the limit.
PowerRun battery_polled_for_sixty_seconds() {
    std::string events;
    std::vector<Expected> lines;
    for(uint32_t out_s = 5; out_s < 60; out_s += 8) {
        const uint32_t back_s = out_s + 2;
        events += std::string(events.empty() ? "" : ", ") + "{\"at_s\": " + std::to_string(out_s) +
                  ", \"battery_present\": false}, {\"at_s\": " + std::to_string(back_s) +
                  ", \"battery_present\": true, \"battery_mv\": 3900}";
        lines.push_back(noticed_by_poll("[Power] Battery is not present", out_s * 1000));
        lines.push_back(noticed_by_poll("[Power] Battery is ready", back_s * 1000));
    }
    return {"BatteryPresentPollsForSixtySeconds",
            R"({"charger": {"battery_mv": 3900, "load_ma": 300, "events": [)" + events + "]}}",
            "--until 60",
            4,
            false,
            after_start_up(lines)};
}

// A device resting on its battery for a minute, nothing else going on: only --idle-limit 0 keeps the run
// going. The battery starts at 3800 mV and sinks 12 mV/s under its load, so it passes below the Low
// threshold (3300 mV) at about 42 s; the service's 0.9 filter, fed once a second, trails that by about
// nine polls. The transition it logs in the 52nd second shows that the polls kept their 1 s pace through
// the whole minute: with polls missing or spaced wider the filtered voltage would cross later, or not
// within the minute at all.
PowerRun battery_resting_for_sixty_seconds() {
    return {"BatteryRestingIsPolledForSixtySeconds",
            R"({"charger": {"battery_mv": 3800, "load_ma": 360, "capacity_mah": 10, "mv_per_mah": 0.6}})",
            "--debug --idle-limit 0 --until 60",
            4,
            false,
            after_start_up({{"[Power] Battery state transition: Normal -> Low", 50000, 52000 + kTickSlackMs}})};
}

const char kChargerRemoved[] = R"({"charger": {"battery_mv": 3900, "events": [{"at_s": 5.5, "remove": true}]}})";

// Charging starts with the cable at 2 s; fast charge starts the PD sink.
const char kFixedAndPpsSource[] = R"({"charger": {"battery_mv": 3700},
  "usb": {"attach_at_s": 2, "typec_level": 3, "capabilities": [
    {"fixed_mv": 5000, "ma": 3000}, {"fixed_mv": 9000, "ma": 3000}, {"fixed_mv": 15000, "ma": 3000},
    {"pps_min_mv": 3300, "pps_max_mv": 11000, "ma": 3000}]}})";
const char kPpsOnlySource[] = R"({"charger": {"battery_mv": 3700},
  "usb": {"attach_at_s": 2, "capabilities": [
    {"fixed_mv": 5000, "ma": 3000}, {"pps_min_mv": 3300, "pps_max_mv": 11000, "ma": 3000}]}})";
const char kSourceResettingEveryRequest[] = R"({"charger": {"battery_mv": 3700},
  "usb": {"attach_at_s": 2, "typec_level": 2, "hard_resets_on_request": 3, "capabilities": [
    {"fixed_mv": 5000, "ma": 3000}, {"fixed_mv": 9000, "ma": 3000}]}})";

std::vector<PowerRun> runs() {
    return {
        battery_polled_for_sixty_seconds(),
        battery_resting_for_sixty_seconds(),
        // The charger stops answering at 5.5 s: the poll after it stops the system, well before 6.6 s ...
        {"ChargerRemovedStopsTheSystemAtTheNextPoll", kChargerRemoved, "--until 6.6", 2, true,
         after_start_up({})},
        // ... and not before the removal.
        {"ChargerRemovedRunsUntilTheRemoval", kChargerRemoved, "--until 5.45", 4, false, after_start_up({})},
        // The cable raises the charger's interrupt line; the 5 V contract is followed by the fixed 9 V object.
        {"FiveVoltContractWithSeveralCapabilitiesIsFollowedByNineVolts",
         kFixedAndPpsSource,
         "--debug --until 5",
         4,
         false,
         after_start_up({{"[Power] Charger Interrupt flags: 0000", 2000 - kTickSlackMs, 2000 + kTickSlackMs},
                         {"[Power] \tVbus present"},
                         noticed_by_poll("[Power] Initializing USB PD", 2000),
                         {"[Power] USB PD Mode: 5.000V 3.000A"},
                         {"[Power] PD Capabilities: 4 (default 3.000A)"},
                         {"[Power] [1] fixed 5.000V 3.000A"},
                         {"[Power] [2] fixed 9.000V 3.000A"},
                         {"[Power] [3] fixed 15.000V 3.000A"},
                         {"[Power] [4] PPS 3.300-11.000V 3.000A"},
                         {"[UsbPD] Request fixed cap 2"},
                         {"[Power] USB PD Mode: 9.000V 3.000A", 2000, 4000}})},
        // Without a fixed 9 V object the follow-up is a PPS request, refreshed 10 s later.
        {"NineVoltsFromAProgrammableSupplyIsKeptAlive",
         kPpsOnlySource,
         "--debug --until 14",
         4,
         false,
         after_start_up({{"[Power] USB PD Mode: 5.000V 3.000A"},
                         {"[Power] PD Capabilities: 2 (default 3.000A)"},
                         {"[Power] [2] PPS 3.300-11.000V 3.000A"},
                         {"[UsbPD] Request PPS cap 2", 2000, 4000},
                         {"[Power] USB PD Mode: 9.000V 3.000A", 2000, 4000},
                         {"[UsbPD] Request PPS cap 2", 12000, 14000}})},
        // A source that answers every request with a hard reset leaves the Type-C current of level 2.
        {"ThirdHardResetFallsBackToTheTypeCCurrent",
         kSourceResettingEveryRequest,
         "--debug --until 5",
         4,
         false,
         after_start_up({{"[UsbPD] HRST"},
                         {"[UsbPD] HRST"},
                         {"[UsbPD] HRST"},
                         {"[UsbPD] Fallback to passive mode"},
                         {"[Power] USB PD Mode: 5.000V 1.500A"}})},
    };
}

struct LogLine {
    uint32_t tick_ms = UINT32_MAX; // lines of the crash report carry none
    std::string text;              // without colour sequences and line ends
};

std::vector<LogLine> log_lines(const std::string& out) {
    std::vector<LogLine> lines;
    LogLine line;
    for(size_t i = 0; i <= out.size(); i++) {
        const char c = i < out.size() ? out[i] : '\n';
        if(c == '\x1b') {
            while(i < out.size() && out[i] != 'm') i++;
        } else if(c == '\n') {
            const size_t digits = line.text.find_first_not_of("0123456789");
            if(digits != 0 && digits != std::string::npos && line.text[digits] == ' ') {
                line.tick_ms = (uint32_t)std::stoul(line.text.substr(0, digits));
                line.text.erase(0, digits + 1);
            }
            lines.push_back(line);
            line = {};
        } else if(c != '\r') {
            line.text += c;
        }
    }
    return lines;
}

class PowerRunTest : public ::testing::TestWithParam<PowerRun> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("power_runs_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the image with `run`'s scenario; the log in `out`, the exit code returned.
    int sim(const PowerRun& run, std::string* out) {
        const fs::path scenario = dir_ / "scenario.json";
        std::ofstream(scenario) << run.scenario;
        velmora_test::ProgramRun result = velmora_test::run(
            velmora_test::sim_path() + " --boot-mode update --scenario " + scenario.string() + " " + run.options, dir_);
        *out = result.out;
        return result.exit_code;
    }

    fs::path dir_;
};

TEST_P(PowerRunTest, LogsInOrderAndEndsAsExpected) {
    const PowerRun& run = GetParam();
    std::string out;
    EXPECT_EQ(sim(run, &out), run.exit_code) << out;
    const std::vector<LogLine> lines = log_lines(out);

    size_t next = 0;
    for(const Expected& want : run.lines) {
        size_t at = next;
        while(at < lines.size() && (lines[at].text.find(want.text) == std::string::npos ||
                                    lines[at].tick_ms < want.from_ms || lines[at].tick_ms > want.to_ms)) {
            at++;
        }
        ASSERT_LT(at, lines.size()) << "no \"" << want.text << "\" from " << want.from_ms << " to " << want.to_ms
                                    << " ms after line " << next << ":\n"
                                    << out;
        next = at + 1;
    }

    size_t crashes = 0;
    for(const LogLine& line : lines) {
        if(line.text.find("[CRASH]") != std::string::npos) crashes++;
    }
    if(run.crash) {
        EXPECT_EQ(crashes, 1u) << out;
        EXPECT_NE(out.find("\r\n\x1b[0;31m[CRASH][PowerSrv] tavo_check failed\r\n"), std::string::npos) << out;
    } else {
        EXPECT_EQ(crashes, 0u) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PowerRunTest, ::testing::ValuesIn(runs()),
                         [](const ::testing::TestParamInfo<PowerRun>& info) { return info.param.name; });

} // namespace
