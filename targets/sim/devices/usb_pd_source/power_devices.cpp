/*
 * Reads the "charger" and "usb" sections of a parsed scenario into a PowerScenario, then builds
 * the charger, the UCPD controller and the PD source from it and wires them to each other and to a
 * board. Small helpers leave a field at its default when its key is absent, and fail with a
 * message naming the key when a value has the wrong type or range; each section parser puts the
 * section name in front of that message. The constructor connects the controller and the source
 * both ways and routes the source's VBUS to the charger's input. start() schedules the timed
 * charger events and the cable's attach and detach, and attach() and detach() add and remove the
 * I2C, GPIO, memory-map, interrupt and DMA hooks.
 */
#include "power_devices.h"

#include "board.h"
#include "sim_core.h"
#include "ucpd_dma.h"

#include "regs/memory_map.h"
#include "regs/ucpd.h"

#include <cjson/cJSON.h>

namespace sim {

namespace {

// Scenario times are in seconds; the cast to ns truncates, so 1.5 s becomes 1'500'000'000 ns.
constexpr double kNsPerS = 1e9;
constexpr char kChargerIrqPort = 'C';
constexpr unsigned kChargerIrqPin = 6;
// The size of the UCPD1 register window, used both to map it and to bound DMA service.
constexpr uint32_t kUcpdSize = 0x400;

// Reads an optional number into `out`; a present value of the wrong type or range is an error.
bool number(const cJSON* obj, const char* key, double min, double max, double* out, std::string* error) {
    // An absent key returns true and leaves *out as it was, so the caller's default stands. The
    // bounds are inclusive. The message prints them with std::to_string, which is why callers
    // match only its start.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    if(!item) return true;
    if(!cJSON_IsNumber(item) || item->valuedouble < min || item->valuedouble > max) {
        *error = std::string("\"") + key + "\" must be a number from " + std::to_string(min) + " to " +
                 std::to_string(max);
        return false;
    }
    *out = item->valuedouble;
    return true;
}

// cJSON_IsBool accepts only true and false, so 1 or "yes" is rejected.
bool boolean(const cJSON* obj, const char* key, bool* out, std::string* error) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    if(!item) return true;
    if(!cJSON_IsBool(item)) {
        *error = std::string("\"") + key + "\" must be true or false";
        return false;
    }
    *out = cJSON_IsTrue(item);
    return true;
}

template <typename T>
bool optional_number(const cJSON* obj, const char* key, double min, double max, std::optional<T>* out,
                     std::string* error) {
    // Absent keys leave the optional empty rather than setting it to a default.
    if(!cJSON_GetObjectItemCaseSensitive(obj, key)) return true;
    double v = 0;
    if(!number(obj, key, min, max, &v, error)) return false;
    *out = (T)v;
    return true;
}

bool parse_charger(const cJSON* c, PowerScenario* s, std::string* error) {
    Bq25798Conditions& k = s->charger;
    // The || chain stops at the first failure, so the error names the first bad key in this order.
    // "present" goes to charger_present, not into the conditions.
    if(!boolean(c, "present", &s->charger_present, error) || !boolean(c, "battery_present", &k.battery_present, error) ||
       !number(c, "battery_mv", 0, 5000, &k.battery_mv, error) || !number(c, "load_ma", 0, 5000, &k.load_ma, error) ||
       !number(c, "capacity_mah", 1, 100000, &k.capacity_mah, error) ||
       !number(c, "mv_per_mah", 0, 100, &k.mv_per_mah, error) ||
       !number(c, "die_temp_c", -40, 150, &k.die_temp_c, error) || !number(c, "ts_pct", 0, 100, &k.ts_pct, error) ||
       !number(c, "taper_s", 0, 1e6, &k.taper_s, error)) {
        return false;
    }
    const cJSON* events = cJSON_GetObjectItemCaseSensitive(c, "events");
    if(!events) return true;
    if(!cJSON_IsArray(events)) {
        *error = "\"events\" must be a list";
        return false;
    }
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, events) {
        PowerScenario::ChargerEvent ev;
        bool remove = false, battery = false;
        // Presence is recorded before parsing because boolean() writes into plain bools that
        // default to false; without this an explicit false could not be told apart from a missing
        // key.
        const bool has_remove = cJSON_GetObjectItemCaseSensitive(e, "remove");
        const bool has_battery = cJSON_GetObjectItemCaseSensitive(e, "battery_present");
        // For an element that is not an object the other checks are skipped and no message is set.
        if(!cJSON_IsObject(e) || !number(e, "at_s", 0, 1e7, &ev.at_s, error) || !boolean(e, "remove", &remove, error) ||
           !boolean(e, "battery_present", &battery, error) ||
           !optional_number(e, "battery_mv", 0, 5000, &ev.battery_mv, error) ||
           !optional_number(e, "load_ma", 0, 5000, &ev.load_ma, error) ||
           !optional_number(e, "fault0", 0, 255, &ev.fault0, error) ||
           !optional_number(e, "fault1", 0, 255, &ev.fault1, error)) {
            // The message is empty only when the element is not an object, because every helper
            // that fails sets one.
            if(error->empty()) *error = "charger events must be objects";
            return false;
        }
        if(has_remove) ev.remove = remove;
        if(has_battery) ev.battery_present = battery;
        // Events are kept in file order and each is scheduled on its own by start().
        s->charger_events.push_back(ev);
    }
    return true;
}

bool parse_usb(const cJSON* u, PowerScenario* s, std::string* error) {
    PdSourceConfig& c = s->source;
    // Level and line start from the config's values; revision defaults to 3 and resets to 0. All
    // are doubles so number() can read them before they are narrowed.
    double level = c.typec_level, line = c.cc_line, revision = 3, resets = 0;
    std::optional<double> detach;
    if(!number(u, "attach_at_s", 0, 1e7, &s->usb_attach_at_s, error) ||
       !optional_number(u, "detach_at_s", 0, 1e7, &detach, error) || !number(u, "typec_level", 1, 3, &level, error) ||
       !number(u, "cc_line", 1, 2, &line, error) || !number(u, "revision", 2, 3, &revision, error) ||
       !boolean(u, "pd", &c.pd_capable, error) || !boolean(u, "ask_sink_caps", &c.ask_sink_caps, error) ||
       !number(u, "hard_resets_on_request", 0, 1000, &resets, error)) {
        return false;
    }
    s->usb_detach_at_s = detach;
    c.typec_level = (uint8_t)level;
    c.cc_line = (uint8_t)line;
    // The file gives the PD revision, and the header field needs its code: 3 becomes 2 and 2
    // becomes 1.
    c.revision = (uint8_t)(revision == 3 ? 2 : 1); // header field: 1 = PD 2.0, 2 = PD 3.0
    c.hard_resets_on_request = (uint32_t)resets;
    const cJSON* caps = cJSON_GetObjectItemCaseSensitive(u, "capabilities");
    if(!caps) return true;
    // More than seven entries fail before any is read; valid entries are appended to the pdos
    // already in the config.
    if(!cJSON_IsArray(caps) || cJSON_GetArraySize(caps) > 7) {
        *error = "\"capabilities\" must be a list of at most 7 supplies";
        return false;
    }
    const cJSON* cap = nullptr;
    cJSON_ArrayForEach(cap, caps) {
        double fixed = 0, min = 0, max = 0, ma = 0;
        if(!cJSON_IsObject(cap) || !number(cap, "fixed_mv", 0, 20000, &fixed, error) ||
           !number(cap, "pps_min_mv", 0, 21000, &min, error) || !number(cap, "pps_max_mv", 0, 21000, &max, error) ||
           !number(cap, "ma", 0, 5000, &ma, error)) {
            if(error->empty()) *error = "capabilities must be objects";
            return false;
        }
        // A positive fixed_mv wins even if PPS keys are also given. Otherwise max must be positive
        // and not below min, so {"ma": 3000} alone (all zero) is an error.
        if(fixed > 0) {
            c.pdos.push_back(pd_fixed_pdo((uint32_t)fixed, (uint32_t)ma));
        } else if(max > 0 && min <= max) {
            c.pdos.push_back(pd_pps_pdo((uint32_t)min, (uint32_t)max, (uint32_t)ma));
        } else {
            *error = "a capability needs \"fixed_mv\" or \"pps_min_mv\" <= \"pps_max_mv\"";
            return false;
        }
    }
    return true;
}

} // namespace

bool power_scenario_parse(const cJSON* root, PowerScenario* scenario, std::string* error) {
    // Cleared first so the empty() checks below can tell whether a helper already set a message.
    error->clear();
    const cJSON* charger = cJSON_GetObjectItemCaseSensitive(root, "charger");
    // A non-object section skips parse_charger, leaves the message empty and ends as "charger:
    // \"charger\" must be an object".
    if(charger && (!cJSON_IsObject(charger) || !parse_charger(charger, scenario, error))) {
        if(error->empty()) *error = "\"charger\" must be an object";
        *error = "charger: " + *error;
        return false;
    }
    const cJSON* usb = cJSON_GetObjectItemCaseSensitive(root, "usb");
    if(usb) {
        if(!cJSON_IsObject(usb) || !parse_usb(usb, scenario, error)) {
            if(error->empty()) *error = "\"usb\" must be an object";
            *error = "usb: " + *error;
            return false;
        }
        // Set only after the section parsed without error; without it start() plugs in no cable.
        scenario->usb = true;
    }
    return true;
}

// The members are initialised in declaration order, so scenario_ holds the moved-in scenario
// before charger_ and source_ read their settings from it; the moved-from parameter is not used
// again. The charger's scheduler lambda holds its own copy of env.
PowerDevices::PowerDevices(PdSourceEnv env, PowerScenario scenario)
    : env_(env), scenario_(std::move(scenario)),
      charger_(Bq25798Env{env.now_ns, [env](uint64_t d, std::function<void()> fn) { env.schedule_in(d, fn); }},
               scenario_.charger),
      ucpd_(env), source_(env, scenario_.source) {
    ucpd_.connect(&source_);
    source_.connect(&ucpd_);
    // Any non-zero voltage counts as input present; the second value is ignored.
    source_.on_vbus = [this](uint32_t mv, uint32_t) { charger_.set_vbus(mv > 0, mv); };
    // When "present" is false the charger starts removed.
    charger_.set_removed(!scenario_.charger_present);
}

void PowerDevices::start() {
    for(const PowerScenario::ChargerEvent& ev : scenario_.charger_events) {
        // ev is captured by value, so each callback keeps its own event data.
        env_.schedule_in((uint64_t)(ev.at_s * kNsPerS), [this, ev] {
            if(ev.remove) charger_.set_removed(*ev.remove);
            // Either key triggers set_battery; a missing one falls back to present = true, or to
            // the charger's current voltage. {"battery_mv": 3500} alone gives present and 3500 mV.
            if(ev.battery_present || ev.battery_mv) {
                charger_.set_battery(ev.battery_present.value_or(true), ev.battery_mv.value_or(charger_.battery_mv()));
            }
            if(ev.load_ma) charger_.set_load(*ev.load_ma);
            // If either fault byte is set both are written, and the missing one is written as 0.
            if(ev.fault0 || ev.fault1) charger_.set_fault(ev.fault0.value_or(0), ev.fault1.value_or(0));
        });
    }
    if(!scenario_.usb) return;
    env_.schedule_in((uint64_t)(scenario_.usb_attach_at_s * kNsPerS), [this] { source_.attach(); });
    if(scenario_.usb_detach_at_s) {
        env_.schedule_in((uint64_t)(*scenario_.usb_detach_at_s * kNsPerS), [this] { source_.detach(); });
    }
}

void PowerDevices::attach(Board& board) {
    // The charger answers on I2C1 at its 7-bit address.
    board.i2c1().attach(Bq25798Model::kAddress7, &charger_);
    // The chip's output is open-drain and the board's resistor holds the line high while it is
    // released: the service leaves the pin without a pull of its own and waits for falling edges.
    GpioPortModel& irq_port = board.gpio(kChargerIrqPort);
    // The line rests high before the chip ever drives it.
    irq_port.set_external(kChargerIrqPin, PinDrive::High);
    // The callback holds a reference to the board's port, so detach() must clear it before the
    // board goes away.
    charger_.on_int = [&irq_port](bool released) {
        irq_port.set_external(kChargerIrqPin, released ? PinDrive::High : PinDrive::Low);
    };
    // Register accesses in this window go to the UCPD model.
    board.map(TAVO_UCPD1_BASE, kUcpdSize, &ucpd_);
    // A level line: while any enabled flag stays set the interrupt is pending again.
    ucpd_.on_irq = [](bool level) {
        // Follows the level both ways, so the NVIC sees the interrupt pending exactly while the
        // model holds it asserted.
        if(level) nvic_set_pending(UCPD1_IRQn);
        else nvic_clear_pending(UCPD1_IRQn);
    };
    // 32-bit register accessors by offset; DMA transfers served through them go through the
    // model's own register handlers.
    const auto read = [this](uint32_t offset) { return ucpd_.read(offset, 4); };
    const auto write = [this](uint32_t offset, uint32_t value) { ucpd_.write(offset, value, 4); };
    ucpd_.on_rx_dma_request = [&board, read, write] {
        // The model gets back whatever ucpd_dma_serve returns for the receive request line.
        return ucpd_dma_serve(board.gpdma(), UCPD1_GPDMA_REQ_RX, TAVO_UCPD1_BASE, kUcpdSize, read, write);
    };
    ucpd_.on_tx_dma_request = [&board, read, write] {
        return ucpd_dma_serve(board.gpdma(), UCPD1_GPDMA_REQ_TX, TAVO_UCPD1_BASE, kUcpdSize, read, write);
    };
}

// Clears every hook set by attach(), so no callback can reach the board's port, the NVIC or GPDMA
// after this.
void PowerDevices::detach(Board& board) {
    board.i2c1().detach(Bq25798Model::kAddress7);
    board.unmap(&ucpd_);
    charger_.on_int = nullptr;
    ucpd_.on_irq = nullptr;
    ucpd_.on_rx_dma_request = nullptr;
    ucpd_.on_tx_dma_request = nullptr;
}

} // namespace sim
