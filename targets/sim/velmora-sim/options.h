#pragma once
// Command line of velmora-sim.
#include <cstdint>
#include <optional>
#include <string>

namespace velmora_sim {

struct Options {
    std::string flash_file;
    std::optional<unsigned> hw_target;
    std::string otp_file;
    bool boot_mode_update = false;
    bool debug = false;
    double until_seconds = 0; // 0: no limit
    double idle_limit_seconds = 10; // 0: a run never ends as idle
    bool realtime = false;
    std::string trace_file;
    std::string stats_file;
    std::string scenario_file;
    std::string dump_dir;
    std::string screens_dir;
    std::string card_file;
    bool emmc = false;
    bool core_arm = false;  // --core arm: the chip image on the emulated Cortex-M33
    std::string image_file; // --image: that image's ELF (default: the stm32u5 build's)
    bool help = false;
};

// Fills `options`; on a bad command line returns false with one line in `error`.
bool parse_options(int argc, char** argv, Options* options, std::string* error);
const char* usage_text();

} // namespace velmora_sim
