#pragma once
// One virtual device for the device-level scenarios: a package made and staged by velmora-pack on a
// card image made by velmora-card, a velmora-sim run on it, and what the run leaves: its log, the
// stages it passed and where they lay on the virtual clock, and the back panel's picture.
//
// The image must start all six services of its table; a build that starts fewer skips every
// scenario and says so. VELMORA_SCENARIO_SIM names another velmora-sim for a trial run.
#include "png_io.h"
#include "regs/sdmmc.h"
#include "run_program.h"
#include "scene_render.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace scenario {


namespace fs = std::filesystem;

struct Shell {
    int status;
    std::string out;
};

inline Shell sh(const std::string& command) {
    velmora_test::ProgramRun r = velmora_test::run_merged(command);
    return {r.exit_code, r.out};
}

inline std::string sim_bin() {
    const char* other = std::getenv("VELMORA_SCENARIO_SIM");
    return other && *other ? std::string(other) : velmora_test::sim_path();
}

inline std::string strip_colours(const std::string& text) {
    return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m|\r"), "");
}

// The stages the update passed through, in order (a repeated report of the same stage counts once).
inline std::vector<int> stages_of(const std::string& log) {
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

inline std::vector<StageSpan> stage_spans(const std::string& log, const std::string& trace_path) {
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

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The overall percentage the task reported on entering `stage` (its debug line after the stage's).
inline int overall_entering(const std::string& log, int stage) {
    size_t at = log.find("[UpdExecWorker] Stage " + std::to_string(stage) + ", progress");
    if(at == std::string::npos) return -1;
    std::smatch m;
    std::string rest = log.substr(at);
    if(!std::regex_search(rest, m, std::regex("\\[UpdExecWorker\\] Overall progress ([0-9]+)%"))) return -1;
    return std::stoi(m[1]);
}

// The back panel picture from --dump (scaled up by a whole factor) at panel resolution.
inline bool read_back_panel(const std::string& path, std::vector<uint8_t>* grey) {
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
inline bool same_picture(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& panel) {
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

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline constexpr int kTarget = VELMORA_HW_TARGET;
// In a scenario: the card transfer count in the middle of the resources unpack of a clean run.
inline const char* const kUnpackMiddle = "UNPACK_MIDDLE";
inline const char* const kAll = "fw,radio,app,resources";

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

    // The SiWx917 runs its own firmware as the run ended (siwx917_state.json in the dump): neither held
    // in reset nor in its boot loader. A run that ends within the chip's start-up after its reset
    // still counts when boot-select is high, since that is what its ROM will sample.
    ::testing::AssertionResult siwx917_in_normal_operation() {
        std::ifstream in(dir_ + "/dump/siwx917_state.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> state(cJSON_Parse(text.c_str()), cJSON_Delete);
        auto field = [&](const char* key) {
            const char* value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(state.get(), key));
            return std::string(value ? value : "");
        };
        std::string mode = field("mode");
        if(mode == "normal" || (mode == "starting" && field("boot_select") == "high")) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the SiWx917 is not in normal operation: "
                                             << (text.empty() ? "no siwx917_state.json in " + dir_ + "/dump" : text);
    }

    inline static int services_ = 0;
    std::string dir_;
    std::string image_;
};

} // namespace scenario
