/*
 * Tests the update manifest, the pointer file and the updater session file on the host storage
 * fixture. ManifestTest sets the device target to 7 and writes a stage image to update/x. It then
 * writes manifests next to that image, loads them through update_config_load, and checks the
 * result code, the joined paths and the logged lines. PointerTest and SessionTest check
 * update_config_read_pointer_file and the updater_session_config functions against files under the
 * card root.
 */
#include "toolbox/update_lib/update_manifest.h"
#include "toolbox/update_lib/updater_session.h"

#include "toolbox/crc32_calc.h"
#include "toolbox/whole_file.h"

#include "pack_device.h"
#include "storage_host_fixture.h"

#include <algorithm>
#include <filesystem>

namespace {
class ManifestTest : public StorageHostFixture {
protected:
    void SetUp() override {
        StorageHostFixture::SetUp();
        // Target 7 is what each good manifest names; the target-mismatch case expects the log to
        // report the device as 7.
        pack_device_set_hw_target(7);
        mkdir("update/x");
        put("update/x/u.bin", stage_);
        config_ = update_config_alloc();
    }
    void TearDown() override {
        update_config_free(config_);
        StorageHostFixture::TearDown();
    }
    std::string manifest(uint32_t version, int target, uint32_t crc, const std::string& stage,
                         const std::string& extra = "") {
        // extra is pasted inside the object after the stage key, so it must start with a comma.
        return "{\"version\": " + std::to_string(version) + ", \"target\": " + std::to_string(target) +
               ", \"updater_stage_crc32\": " + std::to_string(crc) + ", \"updater_stage\": \"" + stage + "\"" +
               extra + "}";
    }
    UpdateConfigValidation load(const std::string& text) {
        put("update/x/manifest.json", text);
        // Loading from update/x makes /ext/update/x the folder that every manifest path is joined
        // to.
        return update_config_load(config_, "/ext/update/x/manifest.json");
    }
    std::string path(UpdateManifestPath kind) {
        return tavo_string_get_cstr(updater_manifest_get_path(update_config_get_manifest(config_), kind));
    }
    // A CRC over the stage bytes in memory; a good manifest must carry it so that it matches the
    // CRC taken of the stored stage file.
    uint32_t stage_crc() { return crc32_calc_buffer(0, stage_.data(), stage_.size()); }

    std::string stage_ = "updater stage image";
    UpdateConfig* config_ = nullptr;
};
} // namespace

TEST_F(ManifestTest, GoodManifestLoadsWithAbsolutePaths) {
    EXPECT_EQ(load(manifest(1, 7, stage_crc(), "u.bin")), UpdateConfigValidationOK);
    EXPECT_EQ(path(UpdateManifestPathStage), "/ext/update/x/u.bin");
    EXPECT_EQ(path(UpdateManifestPathDfu), "");
    EXPECT_EQ(path(UpdateManifestPathResources), "");
    EXPECT_TRUE(logged("Updater stage from manifest: /ext/update/x/u.bin"));
}

TEST_F(ManifestTest, RelativePathsAreCleaned) {
    // The test expects both "/u.bin" and an entry padded with blanks and a line feed to end up as
    // plain file names under the folder.
    EXPECT_EQ(load(manifest(1, 7, stage_crc(), "/u.bin", ", \"updater_dfu\": \"  fw.dfu\\n\"")),
              UpdateConfigValidationOK);
    EXPECT_EQ(path(UpdateManifestPathStage), "/ext/update/x/u.bin");
    EXPECT_EQ(path(UpdateManifestPathDfu), "/ext/update/x/fw.dfu");
}

TEST_F(ManifestTest, ResultsAndLogLines) {
    struct Case {
        std::string text;
        UpdateConfigValidation result;
        std::string log;
    };
    // In the first case target 99 is also wrong, but the version is checked first. The last case
    // gives the version as a string, which reads as 0, so it fails on version rather than on the
    // missing stage.
    const std::vector<Case> cases = {
        {manifest(2, 99, 0, "u.bin"), UpdateConfigValidationOutdatedManifestVersion,
         "Manifest version mismatch: expected 1, got 2"},
        {manifest(1, 8, stage_crc(), "u.bin"), UpdateConfigValidationTargetMismatch,
         "Target mismatch: manifest for '8', device is '7'"},
        {"", UpdateConfigValidationManifestInvalid, "Failed to read manifest '/ext/update/x/manifest.json'"},
        {"not json", UpdateConfigValidationManifestInvalid, "Failed to read manifest"},
        {manifest(1, 7, stage_crc(), ""), UpdateConfigValidationStageMissing, "Stage path is empty in manifest"},
        {manifest(1, 7, stage_crc(), "gone.bin"), UpdateConfigValidationStageMissing,
         "Failed to open stage file /ext/update/x/gone.bin"},
        {manifest(1, 7, 0, "u.bin"), UpdateConfigValidationStageIntegrityError,
         "CRC mismatch: expected 00000000, got "},
        {"{\"version\": \"1\"}", UpdateConfigValidationOutdatedManifestVersion, "got 0"},
    };
    for(const Case& c : cases) {
        log_.clear();
        EXPECT_EQ(load(c.text), c.result) << c.text;
        EXPECT_TRUE(logged(c.log)) << c.text << "\n" << log_;
    }
    EXPECT_EQ(update_config_load(config_, "/ext/nowhere/manifest.json"), UpdateConfigValidationManifestPathInvalid);
    EXPECT_TRUE(logged("Failed to open manifest '/ext/nowhere/manifest.json'"));
}

// The manifest is read whole into the heap, so its size is checked first; a huge file on the card must
// fail like an unreadable manifest rather than exhaust the heap.
TEST_F(ManifestTest, OversizedManifestIsInvalid) {
    const std::string good = manifest(1, 7, stage_crc(), "u.bin");
    struct Case {
        uint64_t size;
        UpdateConfigValidation result;
    };
    const std::vector<Case> cases = {
        {WHOLE_FILE_JSON_MAX_SIZE, UpdateConfigValidationOK},
        {WHOLE_FILE_JSON_MAX_SIZE + 1, UpdateConfigValidationManifestInvalid},
        {50ull << 20, UpdateConfigValidationManifestInvalid},
    };
    for(const Case& c : cases) {
        log_.clear();
        // Blanks after the object keep the text valid JSON; the huge case is a sparse file.
        put("update/x/manifest.json", good + std::string(std::min<uint64_t>(c.size, 1u << 20) - good.size(), ' '));
        // Blanks pad the text up to at most 1 MiB; resize_file then sets the exact size, adding
        // zero bytes past the padding, which for 50 MiB makes a sparse file.
        std::filesystem::resize_file(host("update/x/manifest.json"), c.size);
        EXPECT_EQ(update_config_load(config_, "/ext/update/x/manifest.json"), c.result) << c.size;
        if(c.result != UpdateConfigValidationOK) {
            EXPECT_TRUE(logged("Failed to read manifest '/ext/update/x/manifest.json'")) << log_;
        }
    }
}

TEST_F(ManifestTest, TargetKeepsItsLowByte) {
    UpdateManifest* manifest = updater_manifest_alloc();
    const std::string text = "{\"target\": 300, \"version\": 1.9, \"update_name\": \"Spring\"}";
    ASSERT_TRUE(updater_manifest_init_from_memory(manifest, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // 300 is 0x12C and only the low byte 0x2C, 44, is kept; 1.9 truncates to 1.
    EXPECT_EQ(updater_manifest_get_target(manifest), 44);
    EXPECT_EQ(updater_manifest_get_version(manifest), 1u);
    EXPECT_STREQ(tavo_string_get_cstr(updater_manifest_get_update_name(manifest)), "Spring");
    // Kind 9 is outside the enum, and path_of returns null for it.
    EXPECT_EQ(updater_manifest_get_path(manifest, (UpdateManifestPath)9), nullptr);
    updater_manifest_free(manifest);
}

namespace {
class PointerTest : public StorageHostFixture {
protected:
    bool read(std::string* out) {
        // Starting from "stale" shows whether a failed read clears the output.
        TavoString* path = tavo_string_alloc_set_str("stale");
        bool ok = update_config_read_pointer_file(storage_, path);
        *out = tavo_string_get_cstr(path);
        tavo_string_free(path);
        return ok;
    }
};
} // namespace

TEST_F(PointerTest, LengthRules) {
    std::string out;
    // "/ext/" plus 250 bytes makes 255, the most the reader takes.
    const std::string exact = "/ext/" + std::string(250, 'p');
    put(".sys_update.txt", exact);
    EXPECT_TRUE(read(&out));
    EXPECT_EQ(out, exact);
    put(".sys_update.txt", exact + "Q");
    // At 256 bytes the read stops at 255, so the extra Q is dropped and the call still succeeds.
    EXPECT_TRUE(read(&out));
    EXPECT_EQ(out, exact);
    put(".sys_update.txt", "/ext/u/manifest.json\n");
    EXPECT_TRUE(read(&out));
    // The line feed is kept, because the path is taken as stored.
    EXPECT_EQ(out, "/ext/u/manifest.json\n");
    put(".sys_update.txt", "");
    EXPECT_FALSE(read(&out));
    EXPECT_EQ(out, "");
    // The read itself reports no error, but 0 bytes fails the length check.
    EXPECT_TRUE(logged("Ptr read failed: OK, Bytes: 0"));
}

TEST_F(PointerTest, MissingFile) {
    std::string out;
    EXPECT_FALSE(read(&out));
    EXPECT_TRUE(logged("Ptr open failed: /ext/.sys_update.txt, Err: file/dir not exist"));
}

namespace {
class SessionTest : public StorageHostFixture {};
} // namespace

TEST_F(SessionTest, MissingFileIsCreatedWithEverySwitchOn) {
    UpdaterSessionConfig config = {};
    // With no session file, the load succeeds, turns every switch on, and (as the test expects)
    // writes a file holding all four keys as true.
    EXPECT_TRUE(updater_session_config_load(&config));
    EXPECT_TRUE(config.do_update_u5_firmware && config.do_update_917_firmware &&
                config.do_update_917_radio_stack && config.do_update_resources);
    const std::string text = get(".update_session.json");
    for(const char* key :
        {"do_update_u5_firmware", "do_update_917_firmware", "do_update_917_radio_stack", "do_update_resources"}) {
        EXPECT_NE(text.find(std::string("\"") + key + "\":\ttrue"), std::string::npos) << text;
    }
}

TEST_F(SessionTest, MissingAndMistypedKeysAreRewrittenAsTrue) {
    // false is kept, but 0 is not a boolean, so like the missing keys it is taken as true and
    // written back.
    put(".update_session.json", "{\"do_update_resources\": false, \"do_update_917_firmware\": 0}");
    UpdaterSessionConfig config = {};
    EXPECT_TRUE(updater_session_config_load(&config));
    EXPECT_TRUE(config.do_update_u5_firmware);
    EXPECT_TRUE(config.do_update_917_firmware);
    EXPECT_TRUE(config.do_update_917_radio_stack);
    EXPECT_FALSE(config.do_update_resources);
    UpdaterSessionConfig again = {};
    // A second load reads back what the first wrote, so the kept false survives the rewrite.
    EXPECT_TRUE(updater_session_config_load(&again));
    EXPECT_FALSE(again.do_update_resources);
    EXPECT_NE(get(".update_session.json").find("\"do_update_917_firmware\":\ttrue"), std::string::npos);
}

TEST_F(SessionTest, UnreadableFileStillTurnsEverythingOn) {
    // A directory at the file's path makes the load fail, yet the switches still come out on.
    mkdir(".update_session.json");
    UpdaterSessionConfig config = {};
    EXPECT_FALSE(updater_session_config_load(&config));
    EXPECT_TRUE(config.do_update_u5_firmware && config.do_update_resources);
}

TEST_F(SessionTest, HugeFileTurnsEverythingOnAndStaysAsItIs) {
    put(".update_session.json", "{\"do_update_resources\": false}");
    // A 50 MiB file (zero bytes after the JSON) fails the load; the test expects all switches on
    // and the file left at its size rather than rewritten.
    std::filesystem::resize_file(host(".update_session.json"), 50ull << 20);
    UpdaterSessionConfig config = {};
    EXPECT_FALSE(updater_session_config_load(&config));
    EXPECT_TRUE(config.do_update_u5_firmware && config.do_update_917_firmware &&
                config.do_update_917_radio_stack && config.do_update_resources);
    EXPECT_EQ(std::filesystem::file_size(host(".update_session.json")), 50ull << 20);
}

TEST_F(SessionTest, DeleteIsFineWhenMissing) {
    put(".update_session.json", "{}");
    EXPECT_TRUE(updater_session_config_delete());
    EXPECT_FALSE(exists(".update_session.json"));
    EXPECT_TRUE(updater_session_config_delete());
}
