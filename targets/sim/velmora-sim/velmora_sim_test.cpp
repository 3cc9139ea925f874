// velmora-sim as scripts use it: options, boot log, exit codes, restart, trace and dump.
#include "run_program.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using SimRun = velmora_test::ProgramRun;
using velmora_test::read_file;

class VelmoraSimTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velmora_sim_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    SimRun sim(const std::string& args) { return velmora_test::run(velmora_test::sim_path() + " " + args, dir_); }
    fs::path write(const std::string& name, const std::string& text) {
        fs::path path = dir_ / name;
        std::ofstream(path) << text;
        return path;
    }

    fs::path dir_;
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(VelmoraSimTest, HelpDocumentsEveryOptionAndExitCode) {
    SimRun run = sim("--help");
    EXPECT_EQ(run.exit_code, 0);
    for(const char* option : {"--card", "--emmc", "--flash", "--hw-target", "--otp", "--boot-mode", "--debug",
                              "--scenario", "--screens", "--trace", "--stats", "--dump", "--until", "--idle-limit",
                              "--realtime", "--core", "--image", "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    for(const char* key : {"pa15_pupen", "debugger", "flash_size_kib", "flash_stuck_word"}) {
        EXPECT_NE(run.out.find(key), std::string::npos) << key;
    }
    for(const char* code : {"0 the image", "1 the system", "2 crash", "3 simulator error", "4 the --until",
                            "5 the charger"}) {
        EXPECT_NE(run.out.find(code), std::string::npos) << code;
    }
}

// The log without its time stamps (the cores differ in the cost of computation) and without the
// build's own lines.
std::vector<std::string> log_lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while(start < out.size()) {
        size_t end = out.find('\n', start);
        if(end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        size_t digits = 0;
        while(digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) digits++;
        if(digits > 0 && digits < line.size() && line[digits] == ' ') line = line.substr(digits + 1);
        if(line.find("Build date:") != std::string::npos || line.find("Git ") != std::string::npos) continue;
        lines.push_back(line);
    }
    return lines;
}

TEST_F(VelmoraSimTest, ArmCoreRunsTheChipImageToTheSameLogAsTheHostCore) {
    ASSERT_TRUE(fs::exists(VELMORA_ARM_IMAGE)) << VELMORA_ARM_IMAGE << " is missing: ./velmora build stm32u5";
    fs::path host_stats = dir_ / "host.json", arm_stats = dir_ / "arm.json";
    SimRun host = sim("--until 0.5 --stats " + host_stats.string());
    SimRun arm = sim("--core arm --until 0.5 --stats " + arm_stats.string());
    EXPECT_EQ(host.exit_code, 4) << host.err;
    EXPECT_EQ(arm.exit_code, 4) << arm.err;
    // Only the ARM core counts instructions; the boot takes tens of thousands at least.
    EXPECT_EQ(read_file(host_stats).find("\"instructions\""), std::string::npos);
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> stats(cJSON_Parse(read_file(arm_stats).c_str()), cJSON_Delete);
    ASSERT_TRUE(stats);
    const cJSON* instructions = cJSON_GetObjectItemCaseSensitive(stats.get(), "instructions");
    ASSERT_TRUE(cJSON_IsNumber(instructions)) << read_file(arm_stats);
    EXPECT_GT(instructions->valuedouble, 10000.0);
    // Without a card the image starts every service, fails to find the update and rests on its Fail scene.
    EXPECT_NE(arm.out.find("Startup complete"), std::string::npos) << arm.out;
    EXPECT_NE(arm.out.find("Stage 13, progress 0"), std::string::npos) << arm.out;
    EXPECT_EQ(log_lines(arm.out), log_lines(host.out));
}

// A card brings the storage card's DMA into play: the chip image hands it SRAM addresses, which the
// model must reach inside the emulated core's memory.
TEST_F(VelmoraSimTest, ArmCoreMountsAFreshCardToTheSameLogAsTheHostCore) {
    ASSERT_TRUE(fs::exists(VELMORA_ARM_IMAGE)) << VELMORA_ARM_IMAGE << " is missing: ./velmora build stm32u5";
    fs::path host_card = dir_ / "host.img", arm_card = dir_ / "arm.img";
    ASSERT_EQ(std::system((std::string(VELMORA_CARD_PATH) + " create " + host_card.string() + " --size 1G").c_str()), 0);
    fs::copy_file(host_card, arm_card);
    SimRun host = sim("--boot-mode update --until 1 --card " + host_card.string());
    SimRun arm = sim("--core arm --boot-mode update --until 1 --card " + arm_card.string());
    EXPECT_EQ(arm.exit_code, host.exit_code) << arm.err;
    // The card mounted: the update looked for its pointer file on it and did not find one.
    EXPECT_EQ(arm.out.find("filesystem not ready"), std::string::npos) << arm.out;
    EXPECT_NE(arm.out.find("Ptr open failed"), std::string::npos) << arm.out;
    EXPECT_EQ(log_lines(arm.out), log_lines(host.out));
}

TEST_F(VelmoraSimTest, CoreAndImageOptionsRefuseWhatTheyCannotRun) {
    struct Case {
        std::string args;
        const char* error;
    };
    const Case cases[] = {
        {"--core risc", "--core takes host or arm"},
        {"--image x.elf", "--image needs --core arm"},
        {"--core arm --image /nonexistent.elf", "cannot open /nonexistent.elf"},
        {"--core arm --image " + velmora_test::sim_path(), "not a 32-bit little-endian ELF file"},
        {"--core arm --image " + write("text.elf", "not an image").string(), "not an ELF file"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.args);
        SimRun run = sim(c.args);
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST_F(VelmoraSimTest, UpdateBootPrintsTheBootLogInStartUpOrderAndStopsAtTheTimeLimit) {
    SimRun run = sim("--boot-mode update --debug --until 5");
    EXPECT_EQ(run.exit_code, 4) << run.err;
    // The hardware layer's start-up lines, in the order the steps run.
    const char* const order[] = {"[TavoHalOs] \x1b[0mInit OK",          "[MPU] \x1b[0mInitialization successful",
                                 "[TavoHalClock] \x1b[0mInit OK",       "[TavoHalNvm] \x1b[0mInit OK",
                                 "[TavoHalRandom] \x1b[0mInit OK",      "[TavoHalRtc] \x1b[0mInit OK",
                                 "[TavoHalInterrupt] \x1b[0mInit OK",   "[TavoHalSpi] \x1b[0mInit OK",
                                 "[TavoHalI2c] \x1b[0mInit OK",         "[TavoHalUsb] \x1b[0mInit OK",
                                 "tavo_hal_sai_init done",               "Boot mode 1",
                                 "services",
                                 "Startup complete"};
    size_t at = 0;
    for(const char* line : order) {
        size_t found = run.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing after offset " << at << " in\n" << run.out;
        at = found;
    }
    // Every service the table names is started, one debug line each.
    size_t starting = run.out.find("Starting ");
    ASSERT_NE(starting, std::string::npos);
    int services = std::atoi(run.out.c_str() + starting + 9);
    EXPECT_EQ(count(run.out, "Starting service "), size_t(services));
}

TEST_F(VelmoraSimTest, WithoutWorkForTenVirtualSecondsTheRunEndsIdle) {
    // No card: nothing to update, the image comes to rest.
    SimRun run = sim("--boot-mode update");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.out.find("Startup complete"), std::string::npos) << run.out;
    // An --until limit after the idle point does not change that; one before it wins.
    EXPECT_EQ(sim("--boot-mode update --until 60").exit_code, 1);
    EXPECT_EQ(sim("--boot-mode update --until 9").exit_code, 4);
}

TEST_F(VelmoraSimTest, NormalBootIsPersistentRecordBootModeZero) {
    SimRun run = sim("--boot-mode normal --until 1");
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_NE(run.out.find("Boot mode 0"), std::string::npos) << run.out;
}

TEST_F(VelmoraSimTest, OptionByteReloadRestartsTheImageWithTheBackupDomainKept) {
    fs::path scenario = write("pa15.json", R"({"board": {"pa15_pupen": true}})");
    SimRun run = sim("--boot-mode update --until 2 --scenario " + scenario.string());
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_EQ(count(run.err, "option-byte reload"), 1u) << run.err;
    EXPECT_EQ(count(run.out, "Startup complete"), 1u) << run.out;
    // The persistent record written at power-on survived the reset.
    EXPECT_NE(run.out.find("Boot mode 1"), std::string::npos) << run.out;
}

TEST_F(VelmoraSimTest, TraceIsChromeTraceEventJsonAndDumpHoldsTheModelsState) {
    fs::path trace = dir_ / "trace.json", dump = dir_ / "dump";
    SimRun run = sim("--boot-mode update --hw-target 3 --until 0.5 --trace " + trace.string() + " --dump " +
                     dump.string());
    ASSERT_EQ(run.exit_code, 4) << run.err;
    std::string text = read_file(trace);
    cJSON* root = cJSON_Parse(text.c_str());
    ASSERT_NE(root, nullptr);
    const cJSON* events = cJSON_GetObjectItem(root, "traceEvents");
    ASSERT_TRUE(cJSON_IsArray(events));
    EXPECT_GT(cJSON_GetArraySize(events), 10);
    const cJSON* first = cJSON_GetArrayItem(events, 0);
    for(const char* key : {"name", "ph", "ts", "pid", "tid"}) EXPECT_NE(cJSON_GetObjectItem(first, key), nullptr) << key;
    cJSON_Delete(root);

    std::string otp = read_file(dump / "otp.bin");
    ASSERT_EQ(otp.size(), 512u);
    EXPECT_EQ(uint8_t(otp[23]), 3); // hardware target in OTP block 1
    std::string sram = read_file(dump / "backup_sram.bin");
    ASSERT_GE(sram.size(), 16u);
    EXPECT_EQ(uint8_t(sram[12]), 1); // boot mode Update
}

cJSON* read_json(const fs::path& path) {
    return cJSON_Parse(read_file(path).c_str());
}

double number(const cJSON* root, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    EXPECT_TRUE(cJSON_IsNumber(item)) << key;
    return cJSON_IsNumber(item) ? item->valuedouble : -1;
}

// --stats: how the run ended, its times and the image heap's peak; the same run gives the same
// virtual results, and --realtime holds virtual time back to the wall clock.
TEST_F(VelmoraSimTest, StatsDescribeTheRunAndTheImageHeapPeak) {
    struct Case {
        const char* args;
        bool realtime;
    };
    const Case cases[] = {{"--until 0.5", false}, {"--until 0.5 --realtime", true}};
    double peak = 0;
    for(const Case& c : cases) {
        fs::path stats = dir_ / "stats.json";
        SimRun run = sim(std::string("--boot-mode update ") + c.args + " --stats " + stats.string());
        EXPECT_EQ(run.exit_code, 4) << run.err;
        cJSON* root = read_json(stats);
        ASSERT_NE(root, nullptr) << c.args;
        EXPECT_EQ(number(root, "exit_code"), 4);
        const cJSON* reason = cJSON_GetObjectItemCaseSensitive(root, "exit_reason");
        EXPECT_STREQ(cJSON_IsString(reason) ? reason->valuestring : "", "time limit");
        EXPECT_DOUBLE_EQ(number(root, "virtual_time_s"), 0.5);
        double wall = number(root, "wall_time_s");
        EXPECT_GT(wall, 0);
        EXPECT_EQ(number(root, "heap_size"), 2097936);
        // Start-up allocates thread blocks, stacks and service state, far below the whole heap.
        double used = number(root, "heap_peak_used");
        EXPECT_GT(used, 4096);
        EXPECT_LT(used, 2097936);
        EXPECT_NEAR(number(root, "heap_peak_percent"), 100 * used / 2097936, 1e-6);
        // The boot log went out before the limit.
        double last_line = number(root, "last_log_line_s");
        EXPECT_GT(last_line, 0);
        EXPECT_LE(last_line, 0.5);
        if(peak == 0) peak = used;
        EXPECT_EQ(used, peak) << "the same boot gave another heap peak";
        if(c.realtime) {
            EXPECT_GE(wall, 0.5);
        }
        cJSON_Delete(root);
    }
}

// --idle-limit: how long a run without work lasts before it ends as idle, counted from the last work
// (here the boot log's last line); 0 leaves only --until to end it.
TEST_F(VelmoraSimTest, TheIdleLimitSetsHowLongARunRestsBeforeItEndsIdle) {
    struct Case {
        const char* args;
        int exit_code;
        double rest_s; // virtual time from the last log line to the end of the run
    };
    const Case cases[] = {{"", 1, 10},
                          {"--idle-limit 3", 1, 3},
                          {"--idle-limit 2.5 --until 60", 1, 2.5},
                          {"--idle-limit 0 --until 30", 4, -1},
                          {"--idle-limit 30 --until 20", 4, -1}};
    for(const Case& c : cases) {
        fs::path stats = dir_ / "stats.json";
        SimRun run = sim(std::string("--boot-mode update ") + c.args + " --stats " + stats.string());
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.err;
        cJSON* root = read_json(stats);
        ASSERT_NE(root, nullptr) << c.args;
        const double end_s = number(root, "virtual_time_s"), last_line_s = number(root, "last_log_line_s");
        if(c.rest_s > 0) {
            EXPECT_NEAR(end_s - last_line_s, c.rest_s, 0.05) << c.args;
        } else {
            // Resting past the default idle point, up to the --until limit.
            EXPECT_GT(end_s - last_line_s, 10) << c.args;
        }
        cJSON_Delete(root);
    }
}

TEST_F(VelmoraSimTest, AStatsFileThatCannotBeWrittenIsASimulatorError) {
    SimRun run = sim("--boot-mode update --until 0.1 --stats " + (dir_ / "missing" / "stats.json").string());
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

// The services of the image in start order, each with the lines its own start-up logs (in order).
struct ServiceRow {
    const char* name;
    std::vector<std::string> start_up;
};
const ServiceRow kServiceTable[] = {
    {"StorageSrv", {"[TavoHalSDMMC] \x1b[0mResponse to CMD8"}},
    {"PowerSrv",
     {"[Power] \x1b[0mConfiguring interrupt source", "[Power] \x1b[0mInitializing charger",
      "[Power] \x1b[0mCharger is ready", "[Power] \x1b[0mBattery is present", "[Power] \x1b[0mRunning event loop"}},
    {"BackDisplaySrv", {}},
    {"FrontDisplaySrv", {"[FrontDisplaySrv] \x1b[0mFront Display Service started"}},
    {"Gui", {}},
    {"UpdateExecutorSvc", {"[UpdExecWorker] \x1b[0mStage 1, progress 0"}},
};

// Finds `what` at or after `*at` and moves `*at` there; false when it does not come.
bool find_after(const std::string& text, const std::string& what, size_t* at) {
    size_t found = text.find(what, *at);
    if(found == std::string::npos) return false;
    *at = found;
    return true;
}

// The whole image on a fresh card with nothing staged: every service starts, in table order, the
// records bring them up in dependency order (the executor opens the GUI, which waits for power and
// both displays), and the update ends on its failure path for a missing pointer file.
TEST_F(VelmoraSimTest, FreshCardInUpdateModeStartsEveryServiceInTableOrderAndEndsOnTheFailScene) {
    fs::path card = dir_ / "card.img";
    ASSERT_EQ(std::system((std::string(VELMORA_CARD_PATH) + " create " + card.string() + " --size 1G").c_str()), 0);
    fs::path dump = dir_ / "dump";
    SimRun run = sim("--boot-mode update --debug --card " + card.string() + " --dump " + dump.string());
    // The Fail scene stays up and the system comes to rest.
    EXPECT_EQ(run.exit_code, 1) << run.err << run.out;
    EXPECT_EQ(run.out.find("[CRASH]"), std::string::npos) << run.out;

    size_t at = 0;
    ASSERT_TRUE(find_after(run.out, "[SvcStartup] \x1b[0mStarting " + std::to_string(std::size(kServiceTable)) +
                                        " services\r\n",
                           &at))
        << run.out;
    std::vector<size_t> starts;
    for(const ServiceRow& row : kServiceTable) {
        ASSERT_TRUE(find_after(run.out, std::string("[SvcStartup] \x1b[0mStarting service ") + row.name + "\r\n", &at))
            << row.name << " not started in table order:\n"
            << run.out;
        starts.push_back(at);
    }
    EXPECT_EQ(count(run.out, "Starting service "), std::size(kServiceTable));
    size_t complete = run.out.find("[Velmora] \x1b[0mStartup complete");
    ASSERT_NE(complete, std::string::npos) << run.out;
    EXPECT_GT(complete, starts.back());
    for(size_t i = 0; i < std::size(kServiceTable); i++) {
        size_t line_at = starts[i];
        for(const std::string& line : kServiceTable[i].start_up) {
            EXPECT_TRUE(find_after(run.out, line, &line_at)) << kServiceTable[i].name << ": " << line << "\n" << run.out;
        }
    }
    // Nothing staged: the update fails at the pointer file, on the failure stage.
    size_t fail = run.out.find("[E][Updater] \x1b[0mPtr open failed: /ext/.sys_update.txt, Err: file/dir not exist");
    ASSERT_NE(fail, std::string::npos) << run.out;
    EXPECT_TRUE(find_after(run.out, "[UpdExecWorker] \x1b[0mStage 13, progress 0", &fail)) << run.out;
    // No reset was requested, and both panels were lit.
    EXPECT_EQ(run.err.find("restarts"), std::string::npos) << run.err;
    EXPECT_GT(fs::file_size(dump / "back.png"), 0u);
    EXPECT_GT(fs::file_size(dump / "front.png"), 0u);
}

struct BadRun {
    const char* args;
    const char* message;
};

class VelmoraSimErrorTest : public VelmoraSimTest, public testing::WithParamInterface<BadRun> {};

TEST_P(VelmoraSimErrorTest, EndsWithTheSimulatorErrorCodeAndOneClearLine) {
    write("bad.json", R"({"siwx917": {"boot_baud": "fast"}})");
    std::string args = GetParam().args;
    size_t at = args.find("DIR");
    if(at != std::string::npos) args.replace(at, 3, dir_.string());
    SimRun run = sim(args);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, VelmoraSimErrorTest,
                         testing::Values(BadRun{"--frobnicate", "unknown option"},
                                         BadRun{"--boot-mode sideways", "--boot-mode"},
                                         BadRun{"--scenario DIR/missing.json", "cannot open"},
                                         BadRun{"--scenario DIR/bad.json", "siwx917"},
                                         BadRun{"--emmc", "--emmc needs --card"},
                                         BadRun{"--stats", "--stats needs a value"},
                                         BadRun{"--idle-limit -1", "--idle-limit takes"},
                                         BadRun{"--idle-limit soon", "--idle-limit takes"},
                                         BadRun{"--idle-limit", "--idle-limit needs a value"},
                                         BadRun{"--hw-target 3 --otp DIR/bad.json", "exclude"}));

} // namespace
