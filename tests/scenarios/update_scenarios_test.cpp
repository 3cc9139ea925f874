// The update on the virtual device, one velmora-sim run per case: every failure the user can meet,
// with the exact Fail-scene text and its #[stage-percent] tag as the back panel's model shows it,
// and the successful variants with the stages they pass through. After a failure the session file
// stays and the device rests on the Fail scene (velmora-sim exit code 1); after a success the
// device resets itself (exit code 0) and the session file is gone. Either way the SiWx917 is left
// running its own firmware, whatever its boot loader went through.
#include "scenario_device.h"

namespace {

using namespace scenario;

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
    EXPECT_TRUE(siwx917_in_normal_operation());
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

} // namespace
