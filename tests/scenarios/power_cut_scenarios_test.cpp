// A power cut in any stage of an update, then a reboot into update mode: the device ends in the
// same installed state as after one clean run.
#include "scenario_device.h"

namespace {

using namespace scenario;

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
    EXPECT_TRUE(siwx917_in_normal_operation());
    // The clean run itself installed the resources in place of the earlier ones.
    EXPECT_TRUE(clean.card.count("/ext/Manifest") && !clean.card.count("/ext/.update_session.json"));
    EXPECT_EQ(clean.card.count("/ext/data/2/f11"), 1u);
    EXPECT_EQ(clean.card.count("/ext/old_res"), 0u);
}

// Stages 1 (manifest) to 12 (the Success scene before the reset).
INSTANTIATE_TEST_SUITE_P(EveryStage, PowerCut, ::testing::Range(1, 13),
                         [](const ::testing::TestParamInfo<int>& info) { return "Stage" + std::to_string(info.param); });

} // namespace
