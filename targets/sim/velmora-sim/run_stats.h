#pragma once
// What a run of velmora-sim leaves for benchmarks and reports (--stats FILE): how it ended, virtual
// and wall time, and the image heap's size and peak use.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora_sim {

// The exit codes of velmora-sim (see --help).
enum ExitCode : int {
    kExitReset = 0,
    kExitIdle = 1,
    kExitCrash = 2,
    kExitSimulatorError = 3,
    kExitTimeLimit = 4,
    kExitPowerOff = 5,
};
// A short name for an exit code ("reset", "idle", ...).
const char* exit_reason_name(int code);

class RunStats {
public:
    // The wall clock starts here.
    RunStats();
    // Call after every run of the image, before a restart reloads the image's memory (and with it
    // the heap's watermark): the peak is the highest of all runs.
    void sample_heap();
    // The log UART finished a line now (virtual time); reports use it to place the image's own
    // millisecond time stamps on the simulator's clock.
    void log_line_ended(uint64_t virtual_ns) { last_log_line_ns_ = virtual_ns; }

    // On the ARM core: the instructions the emulated core executed (all boots of the run); written
    // as "instructions" only when set.
    void set_instructions(uint64_t count) { instructions_ = count; }

    size_t heap_peak_used() const { return heap_peak_used_; }
    // Writes the JSON object of the run; false with one line in `error` when the file cannot be written.
    bool write(const std::string& path, int exit_code, uint64_t virtual_ns, std::string* error) const;

private:
    std::chrono::steady_clock::time_point wall_start_;
    size_t heap_peak_used_ = 0;
    uint64_t last_log_line_ns_ = 0;
    std::optional<uint64_t> instructions_;
};

} // namespace velmora_sim
