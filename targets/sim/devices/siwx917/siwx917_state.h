#pragma once
// The co-processor's operating state as someone looking at the chip would describe it, for the
// simulator's --dump folder and for tests that check where an update left the SiWx917:
//
//   { "mode": "normal", "reset_line": "high", "boot_select": "high",
//     "firmware_boots": 3, "boot_loader_sessions": 2 }
//
// "mode" is "held_in_reset" while the reset line is low, "boot_loader" while its UART boot loader
// runs, "normal" while its own firmware runs, and "starting" between the release of the reset and
// the moment its ROM samples boot-select (then boot_select tells which of the two it will run).
#include "siwx917_model.h"

#include <string>

namespace sim::siwx917 {

const char* operating_mode_name(const Model& model);
std::string state_json(const Model& model);

} // namespace sim::siwx917
