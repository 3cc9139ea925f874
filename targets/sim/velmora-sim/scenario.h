#pragma once
// A --scenario file: one JSON object whose sections set up the chip models and their faults. Each
// model reads its own section: "siwx917", "charger", "usb", "card", and "board" (settings of the
// virtual board itself, below). An unknown section is an error, so a misspelt name never silently
// turns into a passing run.
//
//   "board": { "pa15_pupen": true, "debugger": false, "flash_size_kib": 2048,
//              "flash_stuck_word": {"address": "0x08004000", "bits": "0x00000100"} }
//
// "flash_stuck_word" is a flash word whose `bits` (all 32 when left out) stay erased: programming
// it ends without a controller error, and only reading it back shows the difference. Numbers may
// be given as JSON numbers or as texts in C notation ("0x..."), the address word-aligned in flash.
#include <memory>
#include <string>

struct cJSON;

namespace sim {
struct BoardConfig;
}

namespace velmora_sim {

class Scenario {
public:
    Scenario();
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    // Reads and checks a scenario; false with one line in `error`.
    bool load_file(const std::string& path, std::string* error);
    bool load_text(const std::string& text, std::string* error);

    // The whole document (null without a scenario) and one section (null when absent).
    const cJSON* root() const { return root_; }
    const cJSON* section(const char* name) const;

    // Applies the "board" section over `config`; false with `error` on a malformed value.
    bool apply_board(sim::BoardConfig* config, std::string* error) const;

private:
    cJSON* root_ = nullptr;
};

} // namespace velmora_sim
