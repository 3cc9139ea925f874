// The update on the virtual device, one velmora-sim run per case: every failure the user can meet,
// with the exact Fail-scene text and its #[stage-percent] tag as the back panel's model shows it,
// and the successful variants with the stages they pass through. After a failure the session file
// stays and the device rests on the Fail scene (velmora-sim exit code 1); after a success the
// device resets itself (exit code 0) and the session file is gone.
//
// The image must start all six services of its table; a build that starts fewer skips the table
// and says so. VELMORA_SCENARIO_SIM names another velmora-sim for a trial run.
#include "png_io.h"
#include "scene_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kTarget = VELMORA_HW_TARGET;
const char* const kAll = "fw,radio,app,resources";

class UpdateScenario : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        Shell boot = sh(sim_bin() + " --until 2");
        std::smatch m;
        std::string log = strip_colours(boot.out);
        services_ = std::regex_search(log, m, std::regex("Starting ([0-9]+) services")) ? std::stoi(m[1]) : 0;
    }
    void SetUp() override {
        if(services_ != 6) GTEST_SKIP() << "the image starts " << services_ << " of its 6 services; no scenario can run";
        char tmpl[] = "/tmp/velmora_scenario_XXXXXX";
        dir_ = mkdtemp(tmpl);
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
    Shell run(const Case& c) {
        std::string args = " --card " + image_ + " --boot-mode update --hw-target " + std::to_string(c.device_target) +
                           " --flash " + dir_ + "/flash.bin --dump " + dir_ + "/dump --until 900";
        if(*c.scenario) {
            write(dir_ + "/scenario.json", c.scenario);
            args += " --scenario " + dir_ + "/scenario.json";
        }
        Shell r = sh(sim_bin() + args);
        r.out = strip_colours(r.out);
        return r;
    }
    // The back panel shows the Fail scene with `text`; a '*' in the tag stands for any percentage.
    ::testing::AssertionResult panel_shows(const std::string& text) {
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
            if(same_picture(scene_render_fail_back(UPDATER_ASSETS_DIR, t), panel)) return ::testing::AssertionSuccess();
        }
        PngImage expected{160, 80, 1, scene_render_fail_back(UPDATER_ASSETS_DIR, candidates.front())};
        png_write(dir_ + "/expected_back.png", png_scale(expected, 2));
        return ::testing::AssertionFailure() << "the back panel does not show the Fail scene with \"" << text
                                             << "\" (see " << dir_ << "/expected_back.png beside dump/back.png)";
    }

    static int services_;
    std::string dir_;
    std::string image_;
};
int UpdateScenario::services_ = 0;

TEST_P(UpdateScenario, EndsAsTheUserShouldSeeIt) {
    const Case& c = GetParam();
    prepare(c);
    if(HasFatalFailure()) return;
    Shell r = run(c);
    std::vector<int> stages = stages_of(r.out);
    for(const char* line : c.log_lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    if(*c.fail_text) {
        EXPECT_EQ(r.status, 1) << r.out;
        ASSERT_FALSE(stages.empty()) << r.out;
        EXPECT_EQ(stages.back(), 13) << r.out;
        EXPECT_TRUE(panel_shows(c.fail_text));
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
        Case{"Siwx917FirmwareFailsThreeTimes", "app", "", "", "", kTarget, kTarget, SIWX("{\"nak_at_packet\": 0}"),
             "917 FW write: error\n#[7-*]", {}, {"917 FW update failed after all retries"}},
        Case{"RadioStackFailsInWrite", "radio", "", "", "", kTarget, kTarget, SIWX("{\"silent_after_bytes\": 16000}"),
             "Stack install: wait failed\n#[5-*]", {}, {"917 NWP update failed after all retries"}},
        Case{"RadioStackFailsInInstall", "radio", "", "", "", kTarget, kTarget, SIWX("{\"install_fails\": true}"),
             "Failed to start C2\n#[6-*]", {}, {"917 NWP update failed after all retries"}},
        Case{"EveryGroup", kAll, "", "", "", kTarget, kTarget, "", "", {1, 2, 3, 4, 5, 6, 7, 8, 11, 12},
             {"917 NWP flashed", "917 FW flashed", "No existing manifest"}},
        Case{"OnlyDfuFile", "fw", "", "", "", kTarget, kTarget, "", "", {1, 2, 3, 4, 12}, {}},
        Case{"Siwx917FailsTwiceThenSucceeds", "app", "", "", "", kTarget, kTarget,
             SIWX("{\"nak_at_packet\": 0, \"faulty_sessions\": 2}"), "", {1, 7, 8, 12},
             {"Attempt 1/3 for 917 FW update (baud_throttle_ratio: 0)",
              "Attempt 2/3 for 917 FW update (baud_throttle_ratio: 1)",
              "Attempt 3/3 for 917 FW update (baud_throttle_ratio: 2)", "917 FW flashed"}},
        Case{"SessionExcludesResources", kAll, "", "", "fw,radio,app", kTarget, kTarget, "", "",
             {1, 2, 3, 4, 5, 6, 7, 8, 12}, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
