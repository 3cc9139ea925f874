// The update task and its stage workers on the virtual device: a card image staged by velmora-pack,
// the storage service on SDMMC1, the board's flash, and a scripted SiWx917 session.
#include "fake_sl_updater.h"
#include "update_executor_task.h"

#include "board.h"
#include "flash_model.h"
#include "sdcard_attach.h"
#include "sdmmc_test_support.h"
#include "storage_service.h"
#include "tavo_hal_version.h"

#include "ff_gen_drv.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/thread.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One progress callback as it arrived: the status text, the stage it was given for, and the
// overall percentage across all stages.
struct Report {
    std::string status;
    UpdateExecutorTaskStage stage;
    uint8_t overall;
};

// Everything one update run leaves behind: why the simulated device stopped, its log, every
// progress report in arrival order, a copy of the whole flash afterwards and the list of flash
// operations performed.
struct Outcome {
    sim::StopReason reason = sim::StopReason::None;
    std::string log;
    std::vector<Report> reports;
    std::vector<uint8_t> flash;
    std::vector<sim::FlashModel::Operation> flash_ops;
    // Gives an empty string when no report arrived, so failure tests can compare texts without
    // checking for emptiness first.
    std::string last_status() const { return reports.empty() ? "" : reports.back().status; }
    // Every stage entered, in order, without repeats.
    std::vector<int> stages() const {
        std::vector<int> seen;
        for(const Report& r : reports) {
            // Only consecutive repeats collapse: reports in stages 2, 2, 3, 2 give 2, 3, 2, so a
            // stage entered again later shows up twice and the ElementsAre checks also catch a
            // stage that comes back.
            if(seen.empty() || seen.back() != r.stage) seen.push_back(r.stage);
        }
        return seen;
    }
    // The overall percentage of the first report in `stage`.
    int overall_entering(UpdateExecutorTaskStage stage) const {
        for(const Report& r : reports) {
            if(r.stage == stage) return r.overall;
        }
        // No report has a negative overall, so -1 marks a stage that never reported.
        return -1;
    }
};

// The progress callback handed to the task; the context is the Outcome's reports vector, and the
// status is copied into a std::string as the report is stored.
void record_report(const char* status, UpdateExecutorTaskStage stage, uint8_t overall, void* context) {
    static_cast<std::vector<Report>*>(context)->push_back({status, stage, overall});
}

// Runs a shell command with stderr merged into stdout and returns all it printed; when `status` is
// given it receives the exit code, or -1 when popen failed or the command did not exit normally,
// for example when killed by a signal.
std::string run_tool(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while(pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    // pclose returns a wait status rather than the exit code, which WIFEXITED and WEXITSTATUS
    // unpack.
    int rc = pipe ? pclose(pipe) : -1;
    if(status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

std::vector<uint8_t> pattern(size_t size, unsigned seed) {
    std::vector<uint8_t> v(size);
    // Different seeds give different bytes, so each input file differs from the others and a
    // misplaced block shows in a compare; for seed 1, byte 0 is (0 + 7 + 0) ^ 1 = 6 and byte 1 is
    // (31 + 7 + 0) ^ 1 = 39, and the i / 253 term shifts the sequence every 253 bytes so it does
    // not simply repeat every 256.
    for(size_t i = 0; i < size; i++) v[i] = uint8_t((i * 31 + seed * 7 + i / 253) ^ seed);
    return v;
}

void write_host(const std::string& path, const std::vector<uint8_t>& data) {
    // Creates or truncates the host file and writes the bytes unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// The flash address the default firmware element is built for; flash_holds_firmware looks for the
// image there.
constexpr uint32_t kFirmwareAddress = 0x08004000;
constexpr size_t kFirmwareSize = 40000;

// Each test works in its own temporary folder holding a copy of a card image formatted once per
// suite, fresh input files and a cleared fake co-processor updater; build and stage turn those
// inputs into a package on the card, and run_update boots the simulated board on it.
class UpdateWorkerTest : public ::testing::Test {
protected:
    // The 300M card image is created once for the suite; each test copies it instead of formatting
    // its own.
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/update_worker_template_XXXXXX";
        template_dir_ = new std::string(mkdtemp(tmpl));
        int status = -1;
        std::string out = run_tool(std::string(VELMORA_CARD_BIN) + " create " + *template_dir_ + "/card.img --size 300M", &status);
        ASSERT_EQ(status, 0) << out;
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(system(("rm -rf " + *template_dir_).c_str()), 0);
        delete template_dir_;
    }
    void SetUp() override {
        char tmpl[] = "/tmp/update_worker_XXXXXX";
        dir_ = mkdtemp(tmpl);
        image_ = dir_ + "/card.img";
        // cp --sparse=always keeps the copy sparse, so each test's 300M image takes only the
        // blocks that hold data.
        sh("cp --sparse=always " + *template_dir_ + "/card.img " + image_);
        // Kept in the fixture so that flash_holds_firmware can compare the flash against it after
        // the run.
        firmware_ = pattern(kFirmwareSize, 1);
        write_host(dir_ + "/fw.bin", firmware_);
        write_host(dir_ + "/stage.bin", pattern(3000, 2));
        write_host(dir_ + "/radio.rps", pattern(5000, 3));
        write_host(dir_ + "/app.rps", pattern(7000, 4));
        // A resource tree with files at three depths, each with short known contents that the
        // tests read back from the card.
        sh("mkdir -p " + dir_ + "/res/img/icons " + dir_ + "/res/fonts && printf one > " + dir_ +
           "/res/img/icons/a.bin && printf two > " + dir_ + "/res/fonts/f.bin && printf top > " + dir_ + "/res/r.txt");
        // The fake updater's script, call log and counters outlive a test, so they are cleared
        // before each one.
        fake_sl_updater_reset();
    }
    void TearDown() override { sh("rm -rf " + dir_); }

    // A failing ASSERT here returns only from this helper: the failure is recorded and the calling
    // test goes on.
    void sh(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }
    // Builds the package "pkg" from the inputs named in `parts` (fw, radio, app, resources).
    void build(const std::string& parts = "fw,radio,app,resources", int target = VELMORA_HW_TARGET,
               uint32_t firmware_address = kFirmwareAddress) {
        std::string args = " build " + dir_ + "/pkg --target " + std::to_string(target) + " --stage " + dir_ + "/stage.bin";
        // Parts are found by substring, so their order in `parts` does not matter; the stage file
        // is always passed.
        if(parts.find("fw") != std::string::npos) args += " --firmware " + dir_ + "/fw.bin --address " + std::to_string(firmware_address);
        if(parts.find("radio") != std::string::npos) args += " --radio " + dir_ + "/radio.rps";
        if(parts.find("app") != std::string::npos) args += " --app " + dir_ + "/app.rps";
        if(parts.find("resources") != std::string::npos) args += " --resources " + dir_ + "/res";
        int status = -1;
        std::string out = run_tool(std::string(VELMORA_PACK_BIN) + args, &status);
        ASSERT_EQ(status, 0) << out;
    }
    // With `only` the pack tool puts just the named parts of the package onto the card; an empty
    // string stages all of them.
    void stage(const std::string& only = "") {
        int status = -1;
        std::string out = run_tool(std::string(VELMORA_PACK_BIN) + " stage " + dir_ + "/pkg --card " + image_ +
                                       (only.empty() ? "" : " --only " + only),
                                   &status);
        ASSERT_EQ(status, 0) << out;
    }
    std::string card(const std::string& args, int* status = nullptr) {
        return run_tool(std::string(VELMORA_CARD_BIN) + " " + args, status);
    }
    // The text goes through a host file, since the card tool copies files into the image.
    void card_put(const std::string& device_path, const std::string& text) {
        std::ofstream(dir_ + "/put.tmp", std::ios::binary) << text;
        int status = -1;
        std::string out = card("put " + image_ + " " + dir_ + "/put.tmp " + device_path, &status);
        ASSERT_EQ(status, 0) << out;
    }
    // Only the tool's exit status is used: the path exists when cat succeeds, and its output is
    // dropped.
    bool card_has(const std::string& device_path) {
        int status = -1;
        card("cat " + image_ + " " + device_path, &status);
        return status == 0;
    }

    // Boots the device with the staged card, runs one update and returns what it did.
    Outcome run_update(const sim::BoardConfig& config = sim::BoardConfig(),
                       const std::function<void(sim::Board&)>& prepare = nullptr) {
        Outcome outcome;
        sim::reset();
        auto board = std::make_unique<sim::Board>(config);
        std::string error;
        // A failed attachment marks the test failed, but the run still goes on so the log can be
        // inspected.
        auto attachment = sim::sdcard_attach(*board, image_, false, nullptr, &error);
        EXPECT_TRUE(attachment) << error;
        // Runs after the card is attached and before the device code starts, so a test can alter
        // the board, such as giving it a flash word that will not program.
        if(prepare) prepare(*board);
        CoreRun run = sdmmc_run([&] {
            tavo_log_set_level(TavoLogLevelDebug);
            tavo_hal_version_init();
            TavoThread* service = tavo_thread_alloc_ex("StorageSrv", 8192, storage_srv, nullptr);
            tavo_thread_set_appid(service, "storage");
            tavo_thread_start(service);
            UpdateExecutorTask* task = update_executor_task_alloc();
            // The reports land in this Outcome, which lives until run_update returns and so
            // outlasts the device run.
            update_executor_task_set_progress_callback(task, record_report, &outcome.reports);
            update_executor_task_start(task);
            // After a success the worker's state callback resets the device and the run ends here.
            tavo_delay_ms(10);
            while(update_executor_task_is_running(task)) tavo_delay_ms(10);
            // A further second of device time passes after the task stops running before the task
            // is freed.
            tavo_delay_ms(1000);
            update_executor_task_free(task);
        });
        outcome.reason = run.result.reason;
        outcome.log = run.log;
        // The flash contents and its operation list are copied while the board is still alive.
        outcome.flash = board->flash().contents();
        outcome.flash_ops = board->flash().operations;
        // FATFS_UnLinkDriver takes a non-const char*, hence the arrays; both volumes are unlinked
        // so that the next run can link its drivers afresh.
        char v0[] = "0:/", v1[] = "1:/";
        FATFS_UnLinkDriver(v0);
        FATFS_UnLinkDriver(v1);
        return outcome;
    }

    bool flash_holds_firmware(const Outcome& outcome) const {
        // The flash vector starts at kBase, so the byte at kFirmwareAddress sits at index
        // kFirmwareAddress - kBase.
        size_t offset = kFirmwareAddress - sim::FlashModel::kBase;
        return std::equal(firmware_.begin(), firmware_.end(), outcome.flash.begin() + (long)offset);
    }

    static std::string* template_dir_;
    std::string dir_;
    std::string image_;
    std::vector<uint8_t> firmware_;
};

std::string* UpdateWorkerTest::template_dir_ = nullptr;

TEST_F(UpdateWorkerTest, OnlyAFirmwareWeighsTwentyFourPointsAndEndsInAReset) {
    build("fw");
    stage();
    Outcome out = run_update();
    EXPECT_EQ(out.reason, sim::StopReason::Reset) << out.log;
    // With only firmware in the package, every stage between the flash compare and the final one
    // is skipped.
    EXPECT_THAT(out.stages(), ::testing::ElementsAre(1, 2, 3, 4, 12));
    EXPECT_EQ(out.overall_entering(UpdateExecutorTaskStageFlashValidate), 83);
    // Entering the flash write, the validation stages before it are already counted in the overall
    // percentage.
    EXPECT_EQ(out.overall_entering(UpdateExecutorTaskStageFlashWrite), 62); // 15 of 24 done
    EXPECT_EQ(out.reports.back().status, "Restarting...");
    EXPECT_EQ(out.reports.back().overall, 100);
    EXPECT_TRUE(flash_holds_firmware(out));
    EXPECT_THAT(out.log, HasSubstr("DFU targets: 1"));
    // A successful update removes the session file from the card.
    EXPECT_FALSE(card_has("/ext/.update_session.json"));
    // No co-processor image was in the package, so no co-processor updater was ever created.
    EXPECT_EQ(fake_sl_updater().allocated, 0);
}

TEST_F(UpdateWorkerTest, EveryGroupRunsInOrderAndTheOldResourcesMakeWay) {
    build();
    stage();
    // Resources of an earlier update, and one file the user added beside them.
    sh("mkdir -p " + dir_ + "/old");
    card("mkdir " + image_ + " /ext/old_res/deep/er");
    card_put("/ext/old_res/deep/er/x.bin", "x");
    card_put("/ext/old_res/deep/y.bin", "y");
    card_put("/ext/old_res/keep/mine.txt", "mine");
    // The old Manifest lists both old files and their folders but not keep/mine.txt, so removing
    // keep, and then old_res itself, fails and both folders stay on the card.
    card_put("/ext/Manifest", "V:old\nT:1\nD:old_res\nD:old_res/deep\nD:old_res/deep/er\n"
                              "F:0123456789abcdef0123456789abcdef:1:old_res/deep/er/x.bin\n"
                              "F:0123456789abcdef0123456789abcdef:1:old_res/deep/y.bin\n"
                              "D:old_res/keep\n");
    Outcome out = run_update();
    ASSERT_EQ(out.reason, sim::StopReason::Reset) << out.log;
    // A full package with an old Manifest passes through every stage from 1 to 12 once, in order.
    EXPECT_THAT(out.stages(), ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
    EXPECT_TRUE(flash_holds_firmware(out));

    // Radio stack first, then the application, each at full speed with their install time-outs.
    ASSERT_EQ(fake_sl_updater().calls.size(), 2u);
    EXPECT_TRUE(fake_sl_updater().calls[0].is_stack_image);
    EXPECT_EQ(fake_sl_updater().calls[0].install_timeout_seconds, 30);
    EXPECT_EQ(fake_sl_updater().calls[0].path, "/ext/update/pkg/radio.rps");
    EXPECT_FALSE(fake_sl_updater().calls[1].is_stack_image);
    EXPECT_EQ(fake_sl_updater().calls[1].install_timeout_seconds, 15);
    // One updater is allocated and freed for each of the two images written.
    EXPECT_EQ(fake_sl_updater().freed, 2);

    // Files forwards, then folders backwards so that inner ones go first; a folder that still
    // holds something unlisted stays.
    size_t x = out.log.find("Removing /ext/old_res/deep/er/x.bin");
    size_t y = out.log.find("Removing /ext/old_res/deep/y.bin");
    size_t keep = out.log.find("Removing folder /ext/old_res/keep");
    size_t er = out.log.find("Removing folder /ext/old_res/deep/er");
    // A log line ends in an escape sequence or a carriage return; matching on it keeps this search
    // from hitting the line for deep/er.
    size_t deep = out.log.find("Removing folder /ext/old_res/deep\x1b");
    if(deep == std::string::npos) deep = out.log.find("Removing folder /ext/old_res/deep\r");
    size_t root = out.log.find("Removing folder /ext/old_res\r");
    ASSERT_NE(x, std::string::npos) << out.log;
    EXPECT_LT(x, y);
    EXPECT_LT(y, keep);
    EXPECT_LT(keep, er);
    EXPECT_LT(er, deep);
    EXPECT_LT(deep, root);
    // old_res cannot go because keep still holds the unlisted mine.txt.
    EXPECT_THAT(out.log, HasSubstr("/ext/old_res remove failed, cause "));
    EXPECT_FALSE(card_has("/ext/old_res/deep/y.bin"));
    EXPECT_EQ(card("cat " + image_ + " /ext/old_res/keep/mine.txt"), "mine");

    // The new resources and their Manifest.
    EXPECT_EQ(card("cat " + image_ + " /ext/img/icons/a.bin"), "one");
    EXPECT_EQ(card("cat " + image_ + " /ext/r.txt"), "top");
    EXPECT_THAT(card("cat " + image_ + " /ext/Manifest"), HasSubstr("F:"));
    EXPECT_FALSE(card_has("/ext/.update_session.json"));

    // Unpack progress rises within its stage.
    int last = -1;
    bool rose = false;
    for(const Report& r : out.reports) {
        if(r.stage != UpdateExecutorTaskStageResourcesFileUnpack) continue;
        EXPECT_GE(r.overall, last);
        rose = rose || (last >= 0 && r.overall > last);
        last = r.overall;
    }
    EXPECT_TRUE(rose);
}

TEST_F(UpdateWorkerTest, WithoutAnOldManifestTheResourcesGoStraightToUnpacking) {
    build("resources");
    stage();
    Outcome out = run_update();
    ASSERT_EQ(out.reason, sim::StopReason::Reset) << out.log;
    // Without an old Manifest there is nothing to remove, so the unpack follows the first stage
    // directly.
    EXPECT_THAT(out.stages(), ::testing::ElementsAre(1, 11, 12));
    EXPECT_THAT(out.log, HasSubstr("No existing manifest"));
    EXPECT_EQ(card("cat " + image_ + " /ext/fonts/f.bin"), "two");
}

TEST_F(UpdateWorkerTest, ASessionWithoutResourcesLeavesThemAlone) {
    build();
    // The package holds resources, but they are not staged, so the session lacks them and the
    // resource stages never run.
    stage("fw,radio,app");
    Outcome out = run_update();
    ASSERT_EQ(out.reason, sim::StopReason::Reset) << out.log;
    EXPECT_THAT(out.stages(), ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 12));
    EXPECT_FALSE(card_has("/ext/r.txt"));
    EXPECT_FALSE(card_has("/ext/Manifest"));
}

TEST_F(UpdateWorkerTest, ASiwx917ImageThatFailsTwiceIsSentAgainSlowerAndSucceeds) {
    build("radio");
    stage();
    // Two failures then a success, so a third attempt is needed.
    fake_sl_updater().script = {FakeSlRun{false}, FakeSlRun{false}, FakeSlRun{true}};
    Outcome out = run_update();
    ASSERT_EQ(out.reason, sim::StopReason::Reset) << out.log;
    ASSERT_EQ(fake_sl_updater().calls.size(), 3u);
    // Each attempt uses a throttle one higher than the last, starting at 0.
    for(uint8_t i = 0; i < 3; i++) EXPECT_EQ(fake_sl_updater().calls[i].baud_throttle, i);
    EXPECT_THAT(out.log, HasSubstr("Attempt 1/3 for 917 NWP update (baud_throttle_ratio: 0)"));
    EXPECT_THAT(out.log, HasSubstr("917 NWP update attempt 2 failed"));
    EXPECT_THAT(out.log, HasSubstr("Attempt 3/3 for 917 NWP update (baud_throttle_ratio: 2)"));
    EXPECT_THAT(out.log, HasSubstr("917 NWP flashed"));
    EXPECT_THAT(out.log, Not(HasSubstr("failed after all retries")));
    // One updater serves all three attempts.
    EXPECT_EQ(fake_sl_updater().allocated, 1);
    EXPECT_EQ(fake_sl_updater().freed, 1);
}

// The firmware's last byte is the last byte of a 2 MiB flash: written and compared like any other.
TEST_F(UpdateWorkerTest, AnElementEndingAtTheLastByteOfFlashIsWritten) {
    // 0x081FE000 + 8192 = 0x08200000, the end of a 2 MiB flash starting at 0x08000000, which is
    // why the last 8192 flash bytes are compared.
    constexpr uint32_t kLastPage = 0x081FE000;
    firmware_ = pattern(8192, 5);
    write_host(dir_ + "/fw.bin", firmware_);
    build("fw", VELMORA_HW_TARGET, kLastPage);
    stage();
    Outcome out = run_update();
    ASSERT_EQ(out.reason, sim::StopReason::Reset) << out.log;
    EXPECT_THAT(out.stages(), ::testing::ElementsAre(1, 2, 3, 4, 12));
    ASSERT_EQ(out.flash.size(), 2u << 20);
    EXPECT_TRUE(std::equal(firmware_.begin(), firmware_.end(), out.flash.end() - 8192));
    // No element was dropped as out of range.
    EXPECT_THAT(out.log, Not(HasSubstr("skipping")));
}

// A resources archive that cannot be read to its end fails before the clean-up: the old resources
// and their Manifest stay as they were.
TEST_F(UpdateWorkerTest, ACorruptResourcesArchiveLeavesTheOldResourcesInPlace) {
    build("resources");
    // The first entry's header checks out, the archive ends in the middle of its data.
    sh("cd " + dir_ + "/pkg && tar --format=ustar -cf resources.tar -C " + dir_ + "/res r.txt img && "
       "truncate -s 1000 resources.tar");
    stage();
    // Kept whole so that the Manifest on the card can be compared byte for byte after the failure.
    const std::string manifest = "V:old\nT:1\nD:old_res\nF:0123456789abcdef0123456789abcdef:1:old_res/x.bin\n";
    card_put("/ext/old_res/x.bin", "x");
    card_put("/ext/Manifest", manifest);
    Outcome out = run_update();
    // A failed update returns from the task instead of resetting the device.
    EXPECT_EQ(out.reason, sim::StopReason::Returned) << out.log;
    // The tag names the unpack stage at 0 percent.
    EXPECT_EQ(out.last_status(), "SD I/O error\n#[11-0]") << out.log;
    EXPECT_EQ(card("cat " + image_ + " /ext/old_res/x.bin"), "x");
    EXPECT_EQ(card("cat " + image_ + " /ext/Manifest"), manifest);
    EXPECT_FALSE(card_has("/ext/r.txt"));
    EXPECT_THAT(out.log, HasSubstr("Archive cannot be read to its end"));
}

// The card's main volume has room for the archive's first file and five of the six 4 KiB clusters of
// its last one: FAT answers the last write with a short count and no error, and the unpack must fail
// on it rather than leave the file cut short.
TEST_F(UpdateWorkerTest, AFileCutShortByAFullCardFailsTheUnpack) {
    write_host(dir_ + "/res/zz.bin", pattern(6 * 4096, 6));
    build("resources");
    sh("cd " + dir_ + "/pkg && tar --format=ustar -cf resources.tar -C " + dir_ + "/res r.txt zz.bin");
    stage();
    std::smatch free;
    std::string info = card("info " + image_);
    // Takes the free byte count from the card tool's line for /ext, which must report 4096-byte
    // clusters.
    ASSERT_TRUE(std::regex_search(info, free, std::regex("/ext:[^\\n]*\\n[^\\n]*cluster 4096 bytes.*free ([0-9]+) bytes"))) << info;
    // One cluster for r.txt and five of the six that zz.bin needs.
    const uint64_t room = (1 + 5) * 4096;
    std::string filler = dir_ + "/filler.bin";
    // The filler takes all but `room`: with 100,000,000 bytes free it is 100,000,000 - 24,576 =
    // 99,975,424 bytes.
    sh("truncate -s " + std::to_string(std::stoull(free[1]) - room) + " " + filler);
    int status = -1;
    std::string out = card("put " + image_ + " " + filler + " /ext/filler.bin", &status);
    ASSERT_EQ(status, 0) << out;
    Outcome result = run_update();
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.log;
    ASSERT_FALSE(result.reports.empty());
    EXPECT_EQ(result.last_status().rfind("SD I/O error\n#[11-", 0), 0u) << result.last_status();
    EXPECT_THAT(result.log, HasSubstr("Short write to '/ext/zz.bin'"));
    // 20480 bytes is 5 × 4096: the card held five clusters of the file.
    EXPECT_THAT(card("ls " + image_ + " /ext/zz.bin"), HasSubstr("20480")) << "the card held five clusters of it";
    // A failed update keeps the session file.
    EXPECT_TRUE(card_has("/ext/.update_session.json"));
}

// A failure the user sees: the Fail text with its #[stage-percent] tag; the session file stays.
struct FailureCase {
    const char* name;
    const char* parts;                 // package contents
    const char* package_change;        // shell command run in the package folder before staging
    const char* card_change;           // velmora-card arguments after staging ("IMG" is the image)
    int target;
    const char* expected;              // status text, or a prefix when it ends in '*'
    std::vector<FakeSlRun> sl_script;
    // 2048 is the value the 2 MiB cases use.
    uint16_t flash_size_word = 2048;
    uint32_t firmware_address = kFirmwareAddress;
};

class UpdateWorkerFailure : public UpdateWorkerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateWorkerFailure, ShowsTheErrorTextAndKeepsTheSession) {
    const FailureCase& c = GetParam();
    build(c.parts, c.target, c.firmware_address);
    // An empty command means the package stays as built.
    if(*c.package_change) sh("cd " + dir_ + "/pkg && " + c.package_change);
    stage();
    if(*c.card_change) {
        std::string args = c.card_change;
        args.replace(args.find("IMG"), 3, image_);
        // Only put commands take a file from the host; EMPTY becomes a freshly written empty file.
        if(args.rfind("put ", 0) == 0) {
            std::ofstream(dir_ + "/empty").flush();
            args.replace(args.find("EMPTY"), 5, dir_ + "/empty");
        }
        int status = -1;
        std::string text = card(args, &status);
        ASSERT_EQ(status, 0) << text;
    }
    // Copied into the fake so the co-processor runs in this case succeed or fail as the case
    // lists.
    fake_sl_updater().script.assign(c.sl_script.begin(), c.sl_script.end());
    sim::BoardConfig config;
    config.flash_size_word = c.flash_size_word;
    std::string name = c.name;
    // Board quirks are chosen by the case name.
    if(name == "WrongUpdaterHardware") {
        // A valid identity block naming another hardware target than the one this image is for.
        config.otp[0] = 0x13;
        config.otp[1] = 0x37;
        config.otp[2] = 1;
        config.otp[23] = VELMORA_HW_TARGET + 1;
    }
    Outcome out = run_update(config, [&](sim::Board& board) {
        // A stuck word 4096 bytes into the firmware makes a page read back wrong, so the flash
        // write fails at 0 percent.
        if(name == "FlashWordDoesNotProgram") board.flash().add_stuck_quad_word(kFirmwareAddress + 4096);
    });
    EXPECT_EQ(out.reason, sim::StopReason::Returned) << out.log;
    ASSERT_FALSE(out.reports.empty());
    EXPECT_EQ(out.reports.back().stage, UpdateExecutorTaskStageError);
    std::string expected = c.expected;
    if(expected == "CRC") {
        // The percentage is that of the last whole 512-byte block of the DFU file.
        size_t size = std::stoul(card("ls " + image_ + " /ext/update/pkg/firmware.dfu"));
        // For a 40,500-byte file: 40,500 / 512 = 79 whole blocks, 79 × 512 = 40,448 bytes, 40,448
        // × 100 / 40,500 = 99 in integer division, giving #[2-99].
        expected = "DFU file CRC mismatch\n#[2-" + std::to_string(size / 512 * 512 * 100 / size) + "]";
    }
    EXPECT_EQ(out.last_status(), expected) << out.log;
    EXPECT_TRUE(card_has("/ext/.update_session.json"));
    // The co-processor is always let go into normal operation.
    EXPECT_THAT(out.log, Not(HasSubstr("Restarting")));
    if(name == "DfuBeyondPage255" || name == "DfuReachesPastTheFlashEnd") {
        // Both out-of-range cases must be refused before any page is erased, so the flash log
        // holds no erase.
        for(const auto& op : out.flash_ops) EXPECT_NE(op.kind, sim::FlashModel::Operation::Erase);
    }
}

const char* const kAll = "fw,radio,app,resources";

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateWorkerFailure,
    ::testing::Values(
        FailureCase{"WrongUpdaterHardware", kAll, "", "", VELMORA_HW_TARGET, "Wrong Updater HW\n#[1-13]", {}},
        FailureCase{"MissingPointerFile", kAll, "", "rm IMG /ext/.sys_update.txt", VELMORA_HW_TARGET,
                    "Manifest pointer error\n#[1-20]", {}},
        FailureCase{"EmptyPointerFile", kAll, "", "put IMG EMPTY /ext/.sys_update.txt", VELMORA_HW_TARGET,
                    "Manifest pointer error\n#[1-20]", {}},
        FailureCase{"ManifestNotJson", kAll, "printf 'not json' > manifest.json", "", VELMORA_HW_TARGET,
                    "Manifest load error\n#[1-30]", {}},
        FailureCase{"ManifestUnreadable", kAll, "", "rm IMG /ext/update/pkg/manifest.json", VELMORA_HW_TARGET,
                    "Manifest load error\n#[1-30]", {}},
        FailureCase{"ManifestVersion2", kAll, "sed -i 's/\"version\":\\t1/\"version\":\\t2/' manifest.json", "",
                    VELMORA_HW_TARGET, "Wrong package version\n#[1-40]", {}},
        FailureCase{"TargetMismatch", kAll, "", "", VELMORA_HW_TARGET + 1, "HW Target mismatch\n#[1-50]", {}},
        FailureCase{"MissingDfuFile", kAll, "rm firmware.dfu", "", VELMORA_HW_TARGET, "No DFU file\n#[1-60]", {}},
        FailureCase{"MissingRadioFile", kAll, "rm radio.rps", "", VELMORA_HW_TARGET, "No Radio file\n#[1-80]", {}},
        FailureCase{"DfuCrcMismatch", kAll, "printf 'Z' | dd of=firmware.dfu bs=1 seek=20000 conv=notrunc status=none",
                    "", VELMORA_HW_TARGET, "CRC", {}},
        FailureCase{"FlashWordDoesNotProgram", kAll, "", "", VELMORA_HW_TARGET, "Flash write error\n#[3-0]", {}},
        // On a 2 MiB device the last element's end lies 7232 bytes past the flash: refused before
        // anything is erased, with the text of the DFU check it fails in.
        FailureCase{"DfuReachesPastTheFlashEnd", kAll, "", "", VELMORA_HW_TARGET, "CRC", {}, 2048, 0x081F8000},
        // On a 4 MiB device an element from page 254 reaches page 256, which no page number can name:
        // refused before anything is erased, with the text of the DFU check it fails in.
        FailureCase{"DfuBeyondPage255", kAll, "", "", VELMORA_HW_TARGET, "CRC", {},
                    0xFFFF, 0x081FC000},
        FailureCase{"Siwx917FirmwareFailsThreeTimes", "app", "", "", VELMORA_HW_TARGET, "917 FW write: error\n#[7-50]",
                    {FakeSlRun{false}, FakeSlRun{false}, FakeSlRun{false}}},
        FailureCase{"RadioStackFailsInWrite", "radio", "", "", VELMORA_HW_TARGET,
                    "Stack install: wait failed\n#[5-50]", {FakeSlRun{false}, FakeSlRun{false}, FakeSlRun{false}}},
        FailureCase{"RadioStackFailsInInstall", "radio", "", "", VELMORA_HW_TARGET, "Failed to start C2\n#[6-5]",
                    {FakeSlRun{false, SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL, 5},
                     FakeSlRun{false, SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL, 5},
                     FakeSlRun{false, SL_UPDATER_PROGRESS_PHASE_AWAITING_INSTALL, 5}}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
