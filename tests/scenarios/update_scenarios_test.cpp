// The update on the virtual device, one velmora-sim run per case: every failure the user can meet,
// with the exact Fail-scene text and its #[stage-percent] tag as the back panel's model shows it,
// and the successful variants with the stages they pass through. After a failure the session file
// stays and the device rests on the Fail scene (velmora-sim exit code 1); after a success the
// device resets itself (exit code 0) and the session file is gone. A power cut in any stage followed
// by a reboot into update mode ends in the same installed state as one clean run.
//
// The image must start all six services of its table; a build that starts fewer skips the table
// and says so. VELMORA_SCENARIO_SIM names another velmora-sim for a trial run.
#include "png_io.h"
#include "regs/sdmmc.h"
#include "scene_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Shell {
    int status;
    std::string out;
};

Shell sh(const std::string& command) {
    Shell r{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if(!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::string sim_bin() {
    const char* other = std::getenv("VELMORA_SCENARIO_SIM");
    return other && *other ? other : VELMORA_SIM_BIN;
}

std::string strip_colours(const std::string& text) {
    return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m|\r"), "");
}

// The stages the update passed through, in order (a repeated report of the same stage counts once).
std::vector<int> stages_of(const std::string& log) {
    std::vector<int> out;
    std::regex line("\\[UpdExecWorker\\] Stage ([0-9]+), progress [0-9]+");
    for(auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        int stage = std::stoi((*it)[1]);
        if(out.empty() || out.back() != stage) out.push_back(stage);
    }
    return out;
}

// Where each stage began on the simulator's clock, from a run's log and its --trace file. The log's
// time stamps are kernel ticks, which stand still while flash is programmed with interrupts off, so
// a tick is placed at the SysTick interrupt that made it rather than at a fixed offset.
struct StageSpan {
    int stage;
    double start; // virtual seconds
    double end;   // the next stage's start, or the end of the run
    int sdmmc_irqs_before; // SDMMC1 interrupts before the start: about one per card transfer
};

std::vector<StageSpan> stage_spans(const std::string& log, const std::string& trace_path) {
    std::ifstream in(trace_path);
    std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::regex event("\\{\"name\":\"([^\"]*)\",\"cat\":\"([^\"]*)\",\"ph\":\"B\",\"ts\":([0-9.]+)");
    const std::string sdmmc = "IRQ " + std::to_string(SDMMC1_IRQn);
    double kernel_start = -1, last = 0;
    std::vector<double> ticks, sdmmc_irqs; // microseconds
    for(auto it = std::sregex_iterator(trace.begin(), trace.end(), event); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1], category = (*it)[2];
        double ts = std::stod((*it)[3]);
        last = ts;
        // The kernel's tick count starts at zero when the first thread, "Init", runs; a restart of
        // the image from main starts it again.
        if(category == "task" && name == "main") kernel_start = -1, ticks.clear();
        if(category == "task" && name == "Init" && kernel_start < 0) kernel_start = ts;
        if(category == "irq" && name == "SysTick" && kernel_start >= 0) ticks.push_back(ts);
        if(category == "irq" && name == sdmmc) sdmmc_irqs.push_back(ts);
    }
    std::vector<StageSpan> spans;
    std::regex line("([0-9]+) \\[I\\]\\[UpdExecWorker\\] Stage ([0-9]+), progress [0-9]+");
    for(auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        int stage = std::stoi((*it)[2]);
        size_t tick = std::stoul((*it)[1]);
        if(!spans.empty() && spans.back().stage == stage) continue;
        if(kernel_start < 0 || tick > ticks.size()) return {};
        double at = tick == 0 ? kernel_start : ticks[tick - 1];
        int irqs = int(std::lower_bound(sdmmc_irqs.begin(), sdmmc_irqs.end(), at) - sdmmc_irqs.begin());
        if(!spans.empty()) spans.back().end = at / 1e6;
        spans.push_back({stage, at / 1e6, last / 1e6, irqs});
    }
    return spans;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The overall percentage the task reported on entering `stage` (its debug line after the stage's).
int overall_entering(const std::string& log, int stage) {
    size_t at = log.find("[UpdExecWorker] Stage " + std::to_string(stage) + ", progress");
    if(at == std::string::npos) return -1;
    std::smatch m;
    std::string rest = log.substr(at);
    if(!std::regex_search(rest, m, std::regex("\\[UpdExecWorker\\] Overall progress ([0-9]+)%"))) return -1;
    return std::stoi(m[1]);
}

// The back panel picture from --dump (scaled up by a whole factor) at panel resolution.
bool read_back_panel(const std::string& path, std::vector<uint8_t>* grey) {
    PngImage img;
    if(!png_read(path, &img) || img.channels != 1 || img.width % 160 || img.height % 80) return false;
    int f = img.width / 160;
    grey->assign(160 * 80, 0);
    for(int y = 0; y < 80; y++) {
        for(int x = 0; x < 160; x++) (*grey)[y * 160 + x] = img.pixels[(size_t)(y * f) * img.width + x * f];
    }
    return true;
}

// The panel holds 16 grey levels (the frame's top four bits) shown through its grey-scale table, so
// the two pictures are the same when one level maps to one panel shade everywhere, and back.
bool same_picture(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& panel) {
    std::map<int, int> forward, backward;
    for(size_t i = 0; i < frame.size(); i++) {
        int level = frame[i] >> 4, shade = panel[i];
        auto f = forward.emplace(level, shade);
        auto b = backward.emplace(shade, level);
        if(f.first->second != shade || b.first->second != level) return false;
    }
    return true;
}

struct Case {
    const char* name;
    const char* parts;          // what the package holds: fw, radio, app, resources
    const char* package_change; // shell command in the package folder before staging
    const char* card_change;    // velmora-card arguments after staging; IMG and EMPTY are replaced
    const char* stage_only;     // velmora-pack stage --only, or "" for everything
    int package_target;
    int device_target;
    const char* scenario;       // --scenario JSON, or ""
    const char* fail_text;      // the Fail scene's text ('*' in the tag: any percentage), "" for success
    std::vector<int> stages;    // the stages passed, for successes
    std::vector<const char*> log_lines;
    std::vector<std::pair<int, int>> overall = {}; // (stage, overall percentage on entering it); runs with --debug
    bool card_lost = false; // the card stops answering, so the Fail scene cannot load its images
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kTarget = VELMORA_HW_TARGET;
// In a scenario: the card transfer count in the middle of the resources unpack of a clean run.
const char* const kUnpackMiddle = "UNPACK_MIDDLE";
const char* const kAll = "fw,radio,app,resources";

// One virtual device with its own folder: package, card image, flash file and dumps.
class Device : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Shell boot = sh(sim_bin() + " --until 2");
        std::smatch m;
        std::string log = strip_colours(boot.out);
        services_ = std::regex_search(log, m, std::regex("Starting ([0-9]+) services")) ? std::stoi(m[1]) : 0;
    }
    void SetUp() override {
        if(services_ != 6) GTEST_SKIP() << "the image starts " << services_ << " of its 6 services; no scenario can run";
        dir_ = make_temp_dir();
    }
    static std::string make_temp_dir() {
        char tmpl[] = "/tmp/velmora_scenario_XXXXXX";
        return mkdtemp(tmpl);
    }
    void TearDown() override {
        if(!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
        if(HasFailure()) std::cerr << "kept " << dir_ << "\n";
    }
    std::string card(const std::string& args) { return sh(std::string(VELMORA_CARD_BIN) + " " + args).out; }
    bool card_has(const std::string& path) {
        return sh(std::string(VELMORA_CARD_BIN) + " ls " + image_ + " " + path).status == 0;
    }
    void write(const std::string& path, const std::string& data) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << data;
    }
    // A package of the chosen parts, staged on a fresh card that already holds the updater's assets.
    void prepare(const Case& c) {
        std::string src = dir_ + "/src";
        auto random = [&](const std::string& name, int kib, const char* key) {
            ASSERT_EQ(sh("openssl enc -aes-128-ctr -nosalt -K " + std::string(key) +
                         " -iv 00000000000000000000000000000000 </dev/zero 2>/dev/null | head -c " +
                         std::to_string(kib * 1024) + " > " + src + "/" + name).status,
                      0);
        };
        fs::create_directories(src);
        random("firmware.bin", 64, "0123456789abcdef0123456789abcdef");
        random("radio.rps", 24, "1111111111111111aaaaaaaaaaaaaaaa");
        random("app.rps", 12, "2222222222222222bbbbbbbbbbbbbbbb");
        random("updater.bin", 8, "3333333333333333cccccccccccccccc");
        for(int i = 0; i < 12; i++) write(src + "/res/data/" + std::to_string(i % 3) + "/f" + std::to_string(i), std::string(100 + 97 * i, 'a' + i));
        std::string parts = c.parts;
        std::string args = " build " + dir_ + "/pkg --target " + std::to_string(c.package_target) + " --stage " + src + "/updater.bin";
        if(parts.find("fw") != std::string::npos) args += " --firmware " + src + "/firmware.bin --address 0x08000000";
        if(parts.find("radio") != std::string::npos) args += " --radio " + src + "/radio.rps";
        if(parts.find("app") != std::string::npos) args += " --app " + src + "/app.rps";
        if(parts.find("resources") != std::string::npos) args += " --resources " + src + "/res";
        Shell built = sh(VELMORA_PACK_BIN + args);
        ASSERT_EQ(built.status, 0) << built.out;
        if(*c.package_change) {
            ASSERT_EQ(sh("cd " + dir_ + "/pkg && " + c.package_change).status, 0);
        }

        image_ = dir_ + "/card.img";
        ASSERT_EQ(sh(std::string(VELMORA_CARD_BIN) + " create " + image_ + " --size 300M").status, 0);
        for(const auto& e : fs::recursive_directory_iterator(UPDATER_ASSETS_DIR)) {
            if(!e.is_regular_file()) continue;
            std::string rel = fs::relative(e.path(), UPDATER_ASSETS_DIR).string();
            ASSERT_EQ(sh(std::string(VELMORA_CARD_BIN) + " put " + image_ + " " + e.path().string() +
                         " /ext/apps_assets/updater/" + rel).status,
                      0);
        }
        std::string only = *c.stage_only ? std::string(" --only ") + c.stage_only : "";
        Shell staged = sh(std::string(VELMORA_PACK_BIN) + " stage " + dir_ + "/pkg --card " + image_ + only);
        ASSERT_EQ(staged.status, 0) << staged.out;
        if(*c.card_change) {
            std::string a = c.card_change;
            a = std::regex_replace(a, std::regex("IMG"), image_);
            write(dir_ + "/empty", "");
            a = std::regex_replace(a, std::regex("EMPTY"), dir_ + "/empty");
            Shell changed = sh(std::string(VELMORA_CARD_BIN) + " " + a);
            ASSERT_EQ(changed.status, 0) << changed.out;
        }
    }
    // One run of the device on the card; `extra` adds velmora-sim options.
    Shell run(const Case& c, const std::string& extra = "") {
        std::string args = " --card " + image_ + " --boot-mode update --hw-target " + std::to_string(c.device_target) +
                           " --flash " + dir_ + "/flash.bin --dump " + dir_ + "/dump --until 900" + extra;
        if(!c.overall.empty()) args += " --debug";
        if(*c.scenario) {
            std::string scenario = c.scenario;
            if(scenario.find(kUnpackMiddle) != std::string::npos) {
                int transfers = unpack_middle_transfers(c);
                if(transfers < 0) return Shell{-1, "no resources unpack stage in a clean run of this case"};
                scenario = std::regex_replace(scenario, std::regex(kUnpackMiddle), std::to_string(transfers));
            }
            write(dir_ + "/scenario.json", scenario);
            args += " --scenario " + dir_ + "/scenario.json";
        }
        Shell r = sh(sim_bin() + args);
        r.out = strip_colours(r.out);
        return r;
    }
    // The card transfer count in the middle of the resources unpack of a clean run of `c`, made on a
    // copy of the card so that the case itself starts from the staged card.
    int unpack_middle_transfers(const Case& c) {
        std::string copy = dir_ + "/clean";
        fs::create_directories(copy);
        sh("cp --sparse=always " + image_ + " " + copy + "/card.img");
        Shell clean = sh(sim_bin() + " --card " + copy + "/card.img --boot-mode update --hw-target " +
                         std::to_string(c.device_target) + " --flash " + copy + "/flash.bin --until 900 --trace " + copy +
                         "/trace.json");
        std::vector<StageSpan> spans = stage_spans(strip_colours(clean.out), copy + "/trace.json");
        for(size_t i = 0; i + 1 < spans.size(); i++) {
            if(spans[i].stage == 11) return (spans[i].sdmmc_irqs_before + spans[i + 1].sdmmc_irqs_before) / 2;
        }
        return -1;
    }
    // The back panel shows the Fail scene with `text`; a '*' in the tag stands for any percentage.
    ::testing::AssertionResult panel_shows(const std::string& text, bool card_lost = false) {
        const std::string assets = card_lost ? "" : UPDATER_ASSETS_DIR;
        std::vector<uint8_t> panel;
        if(!read_back_panel(dir_ + "/dump/back.png", &panel)) {
            return ::testing::AssertionFailure() << "no back panel picture in " << dir_ << "/dump";
        }
        std::vector<std::string> candidates;
        size_t star = text.find('*');
        if(star == std::string::npos) {
            candidates.push_back(text);
        } else {
            for(int p = 0; p <= 100; p++) candidates.push_back(text.substr(0, star) + std::to_string(p) + text.substr(star + 1));
        }
        for(const std::string& t : candidates) {
            if(same_picture(scene_render_fail_back(assets, t), panel)) return ::testing::AssertionSuccess();
        }
        PngImage expected{160, 80, 1, scene_render_fail_back(assets, candidates.front())};
        png_write(dir_ + "/expected_back.png", png_scale(expected, 2));
        return ::testing::AssertionFailure() << "the back panel does not show the Fail scene with \"" << text
                                             << "\" (see " << dir_ << "/expected_back.png beside dump/back.png)";
    }

    static int services_;
    std::string dir_;
    std::string image_;
};
int Device::services_ = 0;

class UpdateScenario : public Device, public ::testing::WithParamInterface<Case> {};

TEST_P(UpdateScenario, EndsAsTheUserShouldSeeIt) {
    const Case& c = GetParam();
    prepare(c);
    if(HasFatalFailure()) return;
    Shell r = run(c);
    std::vector<int> stages = stages_of(r.out);
    for(const char* line : c.log_lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    for(const auto& [stage, percent] : c.overall) EXPECT_EQ(overall_entering(r.out, stage), percent) << stage;
    // The update opens with one report of its first stage.
    EXPECT_EQ(occurrences(r.out, "[UpdExecWorker] Stage 1, progress 0"), 1u) << r.out;
    if(*c.fail_text) {
        EXPECT_EQ(r.status, 1) << r.out;
        ASSERT_FALSE(stages.empty()) << r.out;
        EXPECT_EQ(stages.back(), 13) << r.out;
        EXPECT_TRUE(panel_shows(c.fail_text, c.card_lost));
        EXPECT_TRUE(card_has("/ext/.update_session.json"));
    } else {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(stages, c.stages) << r.out;
        EXPECT_FALSE(card_has("/ext/.update_session.json"));
    }
}

// SiWx917 faults: every session, or only the first two of the run.
#define SIWX(faults) "{\"siwx917\": {\"faults\": " faults "}}"

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateScenario,
    ::testing::Values(
        Case{"WrongUpdaterHardware", kAll, "", "", "", kTarget, kTarget + 1, "", "Wrong Updater HW\n#[1-13]", {}, {}},
        Case{"MissingPointerFile", kAll, "", "rm IMG /ext/.sys_update.txt", "", kTarget, kTarget, "",
             "Manifest pointer error\n#[1-20]", {}, {}},
        Case{"EmptyPointerFile", kAll, "", "put IMG EMPTY /ext/.sys_update.txt", "", kTarget, kTarget, "",
             "Manifest pointer error\n#[1-20]", {}, {}},
        Case{"ManifestNotJson", kAll, "printf 'not json' > manifest.json", "", "", kTarget, kTarget, "",
             "Manifest load error\n#[1-30]", {}, {}},
        Case{"ManifestUnreadable", kAll, "", "rm IMG /ext/update/pkg/manifest.json", "", kTarget, kTarget, "",
             "Manifest load error\n#[1-30]", {}, {}},
        Case{"ManifestVersion2", kAll, "sed -i 's/\"version\":\\t1/\"version\":\\t2/' manifest.json", "", "", kTarget,
             kTarget, "", "Wrong package version\n#[1-40]", {}, {}},
        Case{"TargetMismatch", kAll, "", "", "", kTarget + 1, kTarget, "", "HW Target mismatch\n#[1-50]", {}, {}},
        Case{"MissingDfuFile", kAll, "rm firmware.dfu", "", "", kTarget, kTarget, "", "No DFU file\n#[1-60]", {}, {}},
        Case{"MissingRadioFile", kAll, "rm radio.rps", "", "", kTarget, kTarget, "", "No Radio file\n#[1-80]", {}, {}},
        Case{"DfuOpenFailure", kAll, "", "rm IMG /ext/update/pkg/firmware.dfu", "", kTarget, kTarget, "",
             "No DFU file\n#[1-60]", {}, {}},
        Case{"DfuCrcMismatch", "fw", "printf 'Z' | dd of=firmware.dfu bs=1 seek=20000 conv=notrunc status=none", "",
             "", kTarget, kTarget, "", "DFU file CRC mismatch\n#[2-*]", {}, {}},
        Case{"FlashWordDoesNotProgram", "fw", "", "", "", kTarget, kTarget,
             "{\"board\": {\"flash_stuck_word\": {\"address\": \"0x08008000\", \"bits\": \"0x00010000\"}}}",
             "Flash compare error\n#[4-50]", {}, {}},
        Case{"CardFailsDuringUnpack", "resources", "", "", "", kTarget, kTarget,
             "{\"card\": {\"dies_after_transfers\": UNPACK_MIDDLE}}", "SD I/O error\n#[11-*]", {}, {}, {}, true},
        Case{"Siwx917FirmwareFailsThreeTimes", "app", "", "", "", kTarget, kTarget, SIWX("{\"nak_at_packet\": 0}"),
             "917 FW write: error\n#[7-*]", {}, {"917 FW update failed after all retries"}},
        Case{"RadioStackFailsInWrite", "radio", "", "", "", kTarget, kTarget, SIWX("{\"silent_after_bytes\": 16000}"),
             "Stack install: wait failed\n#[5-*]", {}, {"917 NWP update failed after all retries"}},
        Case{"RadioStackFailsInInstall", "radio", "", "", "", kTarget, kTarget, SIWX("{\"install_fails\": true}"),
             "Failed to start C2\n#[6-*]", {}, {"917 NWP update failed after all retries"}},
        Case{"EveryGroup", kAll, "", "", "", kTarget, kTarget, "", "", {1, 2, 3, 4, 5, 6, 7, 8, 11, 12},
             {"917 NWP flashed", "917 FW flashed", "No existing manifest"}},
        Case{"OnlyDfuFile", "fw", "", "", "", kTarget, kTarget, "", "", {1, 2, 3, 4, 12}, {}, {{3, 62}, {4, 83}}},
        Case{"Siwx917FailsTwiceThenSucceeds", "app", "", "", "", kTarget, kTarget,
             SIWX("{\"nak_at_packet\": 0, \"faulty_sessions\": 2}"), "", {1, 7, 8, 12},
             {"Attempt 1/3 for 917 FW update (baud_throttle_ratio: 0)",
              "Attempt 2/3 for 917 FW update (baud_throttle_ratio: 1)",
              "Attempt 3/3 for 917 FW update (baud_throttle_ratio: 2)", "917 FW flashed"}},
        Case{"SessionExcludesResources", kAll, "", "", "fw,radio,app", kTarget, kTarget, "", "",
             {1, 2, 3, 4, 5, 6, 7, 8, 12}, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A power cut within each stage of an update that carries every part (and clean-up of
// earlier resources), then a reboot into update mode on the same card and flash: the device ends
// as after one clean run. The stages' places on the virtual clock come from the clean run.
const Case kPowerCutPackage{"PowerCut", kAll, "", "", "", kTarget, kTarget, "", "", {}, {}};

class PowerCut : public Device, public ::testing::WithParamInterface<int> {
protected:
    // What a device holds after an update.
    struct Installed {
        int status = -1;
        std::string flash;
        std::string radio_stack, application; // the SiWx917's slots
        std::map<std::string, std::string> card; // every file under /ext by path ("" for a folder)
    };
    struct Reference {
        std::string dir; // the staged card before any run: start.img
        std::vector<StageSpan> spans;
        Installed installed;
    };

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Every file and folder below `path` with its contents; the updater's assets and the package
    // itself are only read by the update and are left out.
    void snapshot_folder(const std::string& path, std::map<std::string, std::string>* out) {
        std::istringstream listing(card("ls " + image_ + " " + path));
        std::string size, name;
        while(listing >> size && std::getline(listing >> std::ws, name)) {
            std::string child = path + "/" + name;
            if(child == "/ext/apps_assets/" || child == "/ext/update/") continue;
            if(!name.empty() && name.back() == '/') {
                child.pop_back();
                (*out)[child] = "";
                snapshot_folder(child, out);
            } else {
                (*out)[child] = card("cat " + image_ + " " + child);
            }
        }
    }
    Installed installed(int status) {
        Installed result;
        result.status = status;
        result.flash = read_file(dir_ + "/flash.bin");
        result.radio_stack = read_file(dir_ + "/dump/siwx917_radio_stack.bin");
        result.application = read_file(dir_ + "/dump/siwx917_application.bin");
        snapshot_folder("/ext", &result.card);
        return result;
    }
    // The package staged on a card that also holds resources of an earlier update and their
    // Manifest, kept as start.img in a folder of its own for every cut.
    void make_reference() {
        prepare(kPowerCutPackage);
        if(HasFatalFailure()) return;
        // Enough earlier files and folders that each clean-up stage lasts several milliseconds.
        std::string manifest = "V:old\nT:1\nD:old_res\n";
        for(int folder = 0; folder < 6; folder++) {
            std::string name = "old_res/" + std::to_string(folder);
            manifest += "D:" + name + "\n";
            for(int i = 0; i < 5; i++) {
                std::string file = name + "/f" + std::to_string(i);
                manifest += "F:0123456789abcdef0123456789abcdef:1:" + file + "\n";
                ASSERT_EQ(sh(std::string(VELMORA_CARD_BIN) + " put " + image_ + " " + dir_ + "/src/updater.bin /ext/" + file).status, 0);
            }
        }
        write(dir_ + "/old_manifest", manifest);
        ASSERT_EQ(sh(std::string(VELMORA_CARD_BIN) + " put " + image_ + " " + dir_ + "/old_manifest /ext/Manifest").status, 0);
        reference_ = new Reference;
        reference_->dir = make_temp_dir();
        fs::copy_file(image_, reference_->dir + "/start.img");
        Shell clean = run(kPowerCutPackage, " --trace " + dir_ + "/trace.json");
        ASSERT_EQ(clean.status, 0) << clean.out;
        reference_->spans = stage_spans(clean.out, dir_ + "/trace.json");
        reference_->installed = installed(clean.status);
    }
    static void TearDownTestSuite() {
        if(reference_) fs::remove_all(reference_->dir);
        delete reference_;
        reference_ = nullptr;
    }

    static Reference* reference_;
};
PowerCut::Reference* PowerCut::reference_ = nullptr;

TEST_P(PowerCut, ThenRebootIntoUpdateModeEndsAsOneCleanRun) {
    if(!reference_) make_reference();
    ASSERT_TRUE(reference_) << "no clean run to compare with";
    const int stage = GetParam();
    auto span = std::find_if(reference_->spans.begin(), reference_->spans.end(),
                             [&](const StageSpan& s) { return s.stage == stage; });
    ASSERT_NE(span, reference_->spans.end()) << "the clean run has no stage " << stage;

    image_ = dir_ + "/card.img";
    fs::remove(dir_ + "/flash.bin");
    fs::remove(image_);
    fs::copy_file(reference_->dir + "/start.img", image_);
    // Late in the stage, so that the log line of its start has left the UART before the cut.
    char until[32];
    std::snprintf(until, sizeof(until), " --until %.6f", span->start + (span->end - span->start) * 3 / 4);
    Shell cut = run(kPowerCutPackage, until);
    EXPECT_EQ(cut.status, 4) << cut.out;
    std::vector<int> stages = stages_of(cut.out);
    ASSERT_FALSE(stages.empty()) << cut.out;
    ASSERT_EQ(stages.back(), stage) << "the cut came in another stage\n" << cut.out;

    fs::remove_all(dir_ + "/dump");
    Shell again = run(kPowerCutPackage);
    Installed after = installed(again.status);
    const Installed& clean = reference_->installed;
    EXPECT_EQ(after.status, 0) << again.out;
    EXPECT_TRUE(after.flash == clean.flash) << "the flash differs from a clean run's";
    EXPECT_FALSE(clean.radio_stack.empty());
    EXPECT_TRUE(after.radio_stack == clean.radio_stack) << "the SiWx917 radio stack differs";
    EXPECT_TRUE(after.application == clean.application) << "the SiWx917 application differs";
    for(const auto& [path, data] : clean.card) {
        auto found = after.card.find(path);
        EXPECT_TRUE(found != after.card.end() && found->second == data) << path << " differs or is missing";
    }
    for(const auto& [path, data] : after.card) EXPECT_TRUE(clean.card.count(path)) << path << " should not be there";
    EXPECT_TRUE(clean.card.count("/ext/Manifest") && !clean.card.count("/ext/.update_session.json"));
}

// Stages 1 (manifest) to 12 (the Success scene before the reset).
INSTANTIATE_TEST_SUITE_P(EveryStage, PowerCut, ::testing::Range(1, 13),
                         [](const ::testing::TestParamInfo<int>& info) { return "Stage" + std::to_string(info.param); });

} // namespace
