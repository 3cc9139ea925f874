/*
 * Runs shell commands for tests and returns their exit code and output. run sends each stream to
 * its own file in the scratch folder and reads both back, run_merged reads one pipe, and
 * run_status and run_quiet keep only the status. Every path turns the raw wait status into an exit
 * code through exit_code_of.
 */
#include "run_program.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace velmora_test {

namespace {

int exit_code_of(int status) {
    // -1 stands both for a failed system or pclose call and for a child that did not exit
    // normally, such as one killed by a signal; a child that calls exit(3) gives 3.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string sim_path() {
    return VELMORA_SIM_PATH;
}

ProgramRun run(const std::string& command, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "stdout", err = scratch / "stderr";
    ProgramRun result;
    // The output file names are wrapped in single quotes so that a scratch path with spaces stays
    // one word for /bin/sh.
    result.exit_code = run_status(command + " >'" + out.string() + "' 2>'" + err.string() + "'");
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

ProgramRun run_merged(const std::string& command) {
    ProgramRun result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if(!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    // pclose is called only after fread has drained the pipe, so the exit code follows the whole
    // of the output.
    result.exit_code = exit_code_of(pclose(pipe));
    return result;
}

int run_status(const std::string& command) {
    return exit_code_of(std::system(command.c_str()));
}

int run_quiet(const std::string& command) {
    return run_status(command + " >/dev/null 2>&1");
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace velmora_test
