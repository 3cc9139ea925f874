#pragma once
// The power side of the virtual device in one place: the BQ25798 charger, the UCPD1 controller and the
// USB PD source on the cable, wired together (the source's VBUS feeds the charger's input) and set up
// from the "charger" and "usb" sections of a scenario file.
//
// Scenario sections (every key optional):
//   "charger": {"present", "battery_present", "battery_mv", "load_ma", "capacity_mah", "mv_per_mah",
//               "die_temp_c", "ts_pct", "taper_s",
//               "events": [{"at_s", "remove", "battery_present", "battery_mv", "load_ma",
//                           "fault0", "fault1"}]}
//   "usb": {"attach_at_s", "detach_at_s", "typec_level", "cc_line", "revision" (2 or 3), "pd",
//           "ask_sink_caps", "hard_resets_on_request",
//           "capabilities": [{"fixed_mv", "ma"} | {"pps_min_mv", "pps_max_mv", "ma"}]}
//   Without "usb" no cable is plugged in.
#include "bq25798_model.h"
#include "ucpd_model.h"
#include "usb_pd_source_model.h"

#include <memory>
#include <optional>
#include <string>

struct cJSON;

namespace sim {

class Board;

struct PowerScenario {
    Bq25798Conditions charger;
    bool charger_present = true;
    struct ChargerEvent {
        double at_s = 0;
        std::optional<bool> remove;
        std::optional<bool> battery_present;
        std::optional<double> battery_mv;
        std::optional<double> load_ma;
        std::optional<uint8_t> fault0, fault1;
    };
    std::vector<ChargerEvent> charger_events;
    bool usb = false;
    double usb_attach_at_s = 0;
    std::optional<double> usb_detach_at_s;
    PdSourceConfig source;
};

// Reads the two sections from a parsed scenario; false with `error` set on a malformed value.
bool power_scenario_parse(const cJSON* root, PowerScenario* scenario, std::string* error);

class PowerDevices {
public:
    PowerDevices(PdSourceEnv env, PowerScenario scenario);
    // Schedules the scenario's timed events; call once the board has powered on.
    void start();

    // Wires the devices into `board` as on the device: the charger at 0x6B on I2C1 with its interrupt
    // line on PC6 (pulled up on the board), UCPD1 at its address with its interrupt line and its two
    // GPDMA1 requests (90 transmit, 91 receive). What the charger's power switch does to the run is
    // the caller's choice: set charger().on_power_action.
    void attach(Board& board);
    void detach(Board& board);

    Bq25798Model& charger() { return charger_; }
    UcpdModel& ucpd() { return ucpd_; }
    UsbPdSourceModel& source() { return source_; }

private:
    PdSourceEnv env_;
    PowerScenario scenario_;
    Bq25798Model charger_;
    UcpdModel ucpd_;
    UsbPdSourceModel source_;
};

} // namespace sim
