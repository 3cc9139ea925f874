#pragma once
// Running velmora-sim and the tools as a script would, for device-level tests and benchmarks.
#include <filesystem>
#include <string>

namespace velmora_test {

struct ProgramRun {
    int exit_code = -1; // -1 when the program did not exit normally
    std::string out;    // standard output (with standard error, for run_merged)
    std::string err;    // standard error (empty for run_merged)
};

// velmora-sim of this build.
std::string sim_path();

// Runs `command` with /bin/sh, standard output and standard error each captured on their own (through
// files in `scratch`, which must exist).
ProgramRun run(const std::string& command, const std::filesystem::path& scratch);
// Runs `command` with standard error merged into standard output, in the order written.
ProgramRun run_merged(const std::string& command);
// Runs `command` as it stands (its own redirections included); its exit code.
int run_status(const std::string& command);
// Runs `command` with its output discarded; its exit code.
int run_quiet(const std::string& command);

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

} // namespace velmora_test
