// The update on the virtual device, one velmora-sim run per case: every failure the user can meet,
// with the exact Fail-scene text and its #[stage-percent] tag as the back panel's model shows it,
// and the successful variants with the stages they pass through. After a failure the session file
// stays and the device rests on the Fail scene (velmora-sim exit code 1); after a success the
// device resets itself (exit code 0) and the session file is gone. Either way the SiWx917 is left
// running its own firmware, whatever its boot loader went through.
#include "scenario_device.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

using namespace scenario;

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Looks for `needle` in the card image at a multiple of `step` bytes; -1 when it is not there.
int64_t image_offset_of(const std::string& image, const std::vector<uint8_t>& needle, size_t step) {
    int fd = open(image.c_str(), O_RDONLY);
    if(fd < 0) return -1;
    off_t size = lseek(fd, 0, SEEK_END);
    void* map = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if(map == MAP_FAILED) return -1;
    const uint8_t* bytes = static_cast<const uint8_t*>(map);
    int64_t found = -1;
    for(size_t at = 0; found < 0 && at + needle.size() <= (size_t)size; at += step) {
        if(std::memcmp(bytes + at, needle.data(), needle.size()) == 0) found = (int64_t)at;
    }
    munmap(map, (size_t)size);
    return found;
}

// The card block that holds the middle of a package file: its data starts on a cluster boundary, so
// each 512-byte step of the file is one card block, found by its (random) bytes.
int64_t block_in(const std::string& image, const std::string& file) {
    std::vector<uint8_t> data = read_bytes(file);
    size_t middle = data.size() / 2 / 512 * 512;
    if(data.size() < middle + 512) return -1;
    int64_t at = image_offset_of(image, std::vector<uint8_t>(data.begin() + (long)middle, data.begin() + (long)middle + 512), 512);
    return at < 0 ? -1 : at / 512;
}

// Damages the exFAT entry set of `name` so that the storage service still lists the file but refuses
// to open it: its first cluster lies beyond the volume. The set's checksum is made to match again,
// so only the cluster number is wrong.
bool damage_first_cluster(const std::string& image, const std::string& name) {
    std::vector<uint8_t> entry = {0xC1, 0x00};
    for(char ch : name) entry.insert(entry.end(), {uint8_t(ch), 0});
    int64_t at = image_offset_of(image, entry, 32);
    if(at < 64) return false;
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t set[96];
    f.seekg(at - 64);
    f.read(reinterpret_cast<char*>(set), sizeof(set));
    if(!f || set[0] != 0x85 || set[1] != 2 || set[32] != 0xC0) return false;
    const uint32_t beyond = 0xFFFFFF00;
    std::memcpy(set + 32 + 20, &beyond, 4);
    uint16_t sum = 0;
    for(size_t i = 0; i < sizeof(set); i++) {
        if(i == 2 || i == 3) continue;
        sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    }
    std::memcpy(set + 2, &sum, 2);
    f.seekp(at - 64);
    f.write(reinterpret_cast<const char*>(set), sizeof(set));
    return bool(f);
}

class UpdateScenario : public Device, public ::testing::WithParamInterface<Case> {};

TEST_P(UpdateScenario, EndsAsTheUserShouldSeeIt) {
    Case c = GetParam();
    prepare(c);
    if(HasFatalFailure()) return;
    // A card fault at a block inside a package file: BLOCK_IN(name) in the scenario.
    std::string scenario = c.scenario;
    std::smatch in_file;
    if(std::regex_search(scenario, in_file, std::regex("BLOCK_IN\\(([a-z.]+)\\)"))) {
        int64_t block = block_in(image_, dir_ + "/pkg/" + in_file[1].str());
        ASSERT_GE(block, 0) << in_file[1] << " not found on the card";
        scenario = std::regex_replace(scenario, std::regex("BLOCK_IN\\([a-z.]+\\)"), std::to_string(block));
        c.scenario = scenario.c_str();
    }
    if(std::string(c.name) == "DfuOpenFailure") {
        ASSERT_TRUE(damage_first_cluster(image_, "firmware.dfu"));
    }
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
    // An image that failed on the way was not installed, not even in part.
    if(std::string(c.name) == "RadioImageReadError") {
        EXPECT_FALSE(fs::exists(dir_ + "/dump/siwx917_radio_stack.bin"));
    }
}

// A DfuSe file of two elements on the first flash page: 8 KiB of 0x01, then 100 bytes of 0x02. Its
// suffix and CRC come from dfu-suffix.
const char* const kOverlappingDfu =
    "python3 -c \"import struct; e = struct.pack('<II', 0x08000000, 8192) + bytes([1]) * 8192 + "
    "struct.pack('<II', 0x08000000, 100) + bytes([2]) * 100; t = b'Target' + bytes(260) + struct.pack('<II', len(e), 2) + e; "
    "open('firmware.dfu', 'wb').write(b'DfuSe\\x01' + struct.pack('<I', 11 + len(t)) + b'\\x01' + t)\" && "
    "dfu-suffix -v 0483 -p df11 -d ffff -S 011a -a firmware.dfu > /dev/null";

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
        // The file is listed, so the package passes its manifest stage; the open is refused.
        Case{"DfuOpenFailure", kAll, "", "", "", kTarget, kTarget, "", "Failed to open DFU file\n#[2-0]", {}, {}},
        // The card is given up after the failed read, as above.
        Case{"DfuReadError", "fw", "", "", "", kTarget, kTarget, "{\"card\": {\"data_crc_error_at_block\": BLOCK_IN(firmware.dfu)}}",
             "DFU file read error\n#[2-*]", {}, {}, {}, true},
        Case{"DfuCrcMismatch", "fw", "printf 'Z' | dd of=firmware.dfu bs=1 seek=20000 conv=notrunc status=none", "",
             "", kTarget, kTarget, "", "DFU file CRC mismatch\n#[2-*]", {}, {}},
        Case{"FlashWordDoesNotProgram", "fw", "", "", "", kTarget, kTarget,
             "{\"board\": {\"flash_stuck_word\": {\"address\": \"0x08008000\", \"bits\": \"0x00010000\"}}}",
             "Flash write error\n#[3-50]", {}, {}},
        // The second element rewrites the first one's page, so the first no longer compares equal.
        Case{"OverlappingElementsDifferAfterWriting", "fw", kOverlappingDfu, "", "", kTarget, kTarget, "",
             "Flash compare error\n#[4-0]", {}, {}},
        Case{"CardFailsDuringUnpack", "resources", "", "", "", kTarget, kTarget,
             "{\"card\": {\"dies_after_transfers\": UNPACK_MIDDLE}}", "SD I/O error\n#[11-*]", {}, {}, {}, true},
        Case{"Siwx917FirmwareFailsThreeTimes", "app", "", "", "", kTarget, kTarget, SIWX("{\"nak_at_packet\": 0}"),
             "917 FW write: error\n#[7-*]", {}, {"917 FW update failed after all retries"}},
        Case{"Siwx917FirmwareFailsInInstall", "app", "", "", "", kTarget, kTarget, SIWX("{\"install_fails\": true}"),
             "917 FW write: error\n#[8-*]", {}, {"917 FW update failed after all retries"}},
        // A card read error inside the image fails the transfer instead of sending it cut short. After a
        // failed transfer the card driver gives the card up, so the later attempts and the Fail scene's
        // images find no card.
        Case{"RadioImageReadError", "radio", "", "", "", kTarget, kTarget,
             "{\"card\": {\"data_crc_error_at_block\": BLOCK_IN(radio.rps)}}", "Stack install: wait failed\n#[5-*]", {},
             {"Image read failed", "Attempt 3/3 for 917 NWP update", "917 NWP update failed after all retries"}, {}, true},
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
