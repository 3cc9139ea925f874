// Boots the image on the virtual board (velmora-sim) and reads the start-up log.
#include "applications.h"

#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

velmora_test::ProgramRun boot(const std::string& args) {
    return velmora_test::run_merged(velmora_test::sim_path() + " --until 1 " + args);
}

std::string line(const char* level, const char* tag, const std::string& message) {
    const char* colour = std::string(level) == "I" ? "\x1b\\[0;32m" : "\x1b\\[0;34m";
    return std::string("[0-9]+ ") + colour + "\\[" + level + "\\]\\[" + tag + "\\] \x1b\\[0m" + message + "\r\n";
}

TEST(Boot, LogShowsVersionBootModeServicesAndCompletion) {
    velmora_test::ProgramRun b = boot("--boot-mode update --debug");
    EXPECT_EQ(b.exit_code, 4) << b.out; // the time limit ends a system that keeps running
    // Each service runs its own start-up as soon as it is started (services outrank Init), so its
    // lines may come between two "Starting service" lines; the order is the table's.
    std::string services;
    for(size_t i = 0; i < VELMORA_SERVICES_COUNT; i++) {
        if(i > 0) services += "(?:[^\n]*\n)*?";
        services += line("D", "SvcStartup", std::string("Starting service ") + VELMORA_SERVICES[i].name);
    }
    std::regex expected(
        line("I", "Velmora",
             "\r\n\tFirmware version:\t[^\r\n]+ \\(RAM\\)\r\n\tBuild date:\t\t[0-9]{4}-[0-9]{2}-[0-9]{2}\r\n"
             "\tGit Commit:\t\t[^\r\n]+ \\(0\\)\r\n\tGit Branch:\t\t[^\r\n]+") +
        line("I", "Velmora", "Boot mode 1") +
        line("I", "SvcStartup", "Starting " + std::to_string(VELMORA_SERVICES_COUNT) + " services") + services);
    EXPECT_TRUE(std::regex_search(b.out, expected)) << b.out;
    EXPECT_TRUE(std::regex_search(b.out, std::regex(line("I", "Velmora", "Startup complete")))) << b.out;
    EXPECT_EQ(b.out.find("[CRASH]"), std::string::npos);
}

TEST(Boot, NormalBootModeWithoutDebugHidesServiceLines) {
    velmora_test::ProgramRun b = boot("--boot-mode normal");
    EXPECT_NE(b.out.find("[Velmora] \x1b[0mBoot mode 0\r\n"), std::string::npos) << b.out;
    EXPECT_EQ(b.out.find("[D]"), std::string::npos);
}

} // namespace
