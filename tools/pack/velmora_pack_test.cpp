/*
 * Tests the MD5 code against known digests, then drives the built velmora-pack binary and the card
 * tool through the shell on a temporary tree. The tree holds a resources folder with a short file
 * and a file nested under two 60-byte folders, a stage binary, and 9000 random bytes of firmware.
 * The tests check that archives unpack with GNU tar and gzip and that check passes only plain
 * packages. They also check that check returns the updater's codes for damaged packages, that bad
 * inputs exit non-zero, and that staging writes the package, pointer and session and refuses
 * unusable cards.
 */
#include "pack_md5.h"
#include "pack_tar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {
// Each test gets its own temporary folder, removed in TearDown.
class VelmoraPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmora_pack_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The nested file's relative path is 140 bytes, which forces the ustar prefix split.
        sh("mkdir -p " + dir_ + "/res/" + std::string(60, 'd') + "/" + std::string(60, 'e') + " && printf hi > " +
           dir_ + "/res/a.txt && head -c 5000 /dev/urandom > " + dir_ + "/res/" + std::string(60, 'd') + "/" +
           std::string(60, 'e') + "/long_name_file.bin && printf stage > " + dir_ + "/stage.bin && head -c 9000 " +
           "/dev/urandom > " + dir_ + "/fw.bin");
    }
    void TearDown() override { sh("rm -rf " + dir_); }
    int run(const std::string& args) {
        int status = system((std::string(VELMORA_PACK_BIN) + " " + args + " >/dev/null 2>&1").c_str());
        // A process ended by a signal reports -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A failed ASSERT here returns only from this helper, not from the test.
    void sh(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }
    // Standard output of a command, and its exit status in `status`.
    std::string out(const std::string& command, int* status = nullptr) {
        std::string text;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        char buffer[512];
        while(pipe && fgets(buffer, sizeof(buffer), pipe)) text += buffer;
        int rc = pipe ? pclose(pipe) : -1;
        // status is -1 when the pipe could not be opened or the process did not exit normally.
        if(status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return text;
    }
    std::string card(const std::string& args) { return out(std::string(VELMORA_CARD_BIN) + " " + args); }
    std::string build_args(const std::string& out, const std::string& compress) {
        // 0x08002000 is page-aligned and leaves room for the 9000-byte firmware.
        return "build " + dir_ + "/" + out + " --target 3 --firmware " + dir_ + "/fw.bin --address 0x08002000 --stage " +
               dir_ + "/stage.bin --resources " + dir_ + "/res --compress " + compress;
    }
    std::string dir_;
};
} // namespace

TEST(PackMd5, KnownDigests) {
    auto hex = [](const std::string& text) {
        std::array<uint8_t, 16> d = pack_md5(std::vector<uint8_t>(text.begin(), text.end()));
        char out[33];
        for(int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
        return std::string(out);
    };
    // Expected digests of the empty string, "abc" and 100 'a' characters.
    EXPECT_EQ(hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex(std::string(100, 'a')), "36a92cc94a9e0fa21f625f8bfb007adf");
}

TEST_F(VelmoraPackTest, ArchivesAreReadByGnuTarAndGzip) {
    ASSERT_EQ(run(build_args("plain", "none")), 0);
    sh("mkdir -p " + dir_ + "/x && tar -xf " + dir_ + "/plain/resources.tar -C " + dir_ + "/x");
    // Extracting with the system tar and comparing the tree shows that the headers, including the
    // prefix split, are read correctly.
    sh("diff -r " + dir_ + "/res " + dir_ + "/x --exclude=Manifest");
    // a.txt holds "hi", so its line must show size 2 and a 32-digit hex digest.
    sh("grep -q '^F:[0-9a-f]\\{32\\}:2:a.txt$' " + dir_ + "/x/Manifest");
    ASSERT_EQ(run(build_args("gz", "gzip")), 0);
    sh("gzip -t " + dir_ + "/gz/resources.tar.gz");
    sh("gzip -dc " + dir_ + "/gz/resources.tar.gz | tar -t >/dev/null");
}

TEST_F(VelmoraPackTest, CheckPassesAndGivesTheUpdatersCodeForDamage) {
    // The updater opens the resources as plain tar, so only an uncompressed package passes.
    for(const char* compress : {"none", "gzip", "heatshrink"}) {
        std::string out = std::string("p_") + compress;
        ASSERT_EQ(run(build_args(out, compress)), 0) << compress;
        // Compressed packages exit 1, the default Failure code, since the manifest loads but the
        // archive check fails.
        EXPECT_EQ(run("check " + dir_ + "/" + out), std::string(compress) == "none" ? 0 : 1) << compress;
    }
    // The package was built for target 3, so checking against target 4 must give the updater's
    // result 8.
    EXPECT_EQ(run("check " + dir_ + "/p_none --target 4"), 8);
    sh("printf x >> " + dir_ + "/p_none/updater.bin");
    // One extra byte breaks the stored updater_stage_crc32, which gives result 5.
    EXPECT_EQ(run("check " + dir_ + "/p_none"), 5);
    sh("printf '{\"version\": 2}' > " + dir_ + "/p_gzip/manifest.json");
    // A manifest holding only a version gives result 9.
    EXPECT_EQ(run("check " + dir_ + "/p_gzip"), 9);
    sh("printf '' > " + dir_ + "/p_heatshrink/manifest.json");
    // An empty manifest sets no target and gives result 3.
    EXPECT_EQ(run("check " + dir_ + "/p_heatshrink"), 3);
}

TEST_F(VelmoraPackTest, BadInputsExitNonZero) {
    // The address is not a multiple of the 8 KiB page.
    EXPECT_NE(run("build " + dir_ + "/o --target 1 --firmware " + dir_ + "/fw.bin --address 0x08000100"), 0);
    EXPECT_NE(run("build " + dir_ + "/o"), 0);
    EXPECT_NE(run("frobnicate"), 0);
    EXPECT_EQ(run("--help"), 0);
    sh("head -c 100 /dev/urandom > " + dir_ + "/bad.dfu");
    // Random bytes fail the DFU validation that runs during build.
    EXPECT_NE(run("build " + dir_ + "/o --target 1 --dfu " + dir_ + "/bad.dfu"), 0);
}

TEST_F(VelmoraPackTest, StagePutsThePackageThePointerAndTheSessionOnTheCard) {
    ASSERT_EQ(run(build_args("pkg", "none")), 0);
    std::string image = dir_ + "/card.img";
    sh(std::string(VELMORA_CARD_BIN) + " create " + image + " --size 300M >/dev/null");
    // The trailing slash checks that the folder name "pkg" is still found.
    ASSERT_EQ(run("stage " + dir_ + "/pkg/ --card " + image + " --only fw,resources"), 0);
    EXPECT_EQ(card("cat " + image + " /ext/.sys_update.txt"), "/ext/update/pkg/manifest.json");
    std::string session = card("cat " + image + " /ext/.update_session.json");
    // cJSON_Print writes a tab after each colon, which these searches expect.
    EXPECT_NE(session.find("\"do_update_u5_firmware\":\ttrue"), std::string::npos) << session;
    EXPECT_NE(session.find("\"do_update_917_firmware\":\tfalse"), std::string::npos) << session;
    EXPECT_NE(session.find("\"do_update_917_radio_stack\":\tfalse"), std::string::npos) << session;
    EXPECT_NE(session.find("\"do_update_resources\":\ttrue"), std::string::npos) << session;
    sh(std::string(VELMORA_CARD_BIN) + " get " + image + " /ext/update/pkg/firmware.dfu " + dir_ + "/back.dfu");
    sh("cmp " + dir_ + "/pkg/firmware.dfu " + dir_ + "/back.dfu");

    // Staging again replaces the files; the volume stays consistent for an outside checker.
    ASSERT_EQ(run("stage " + dir_ + "/pkg --card " + image), 0);
    EXPECT_NE(card("cat " + image + " /ext/.update_session.json").find("\"do_update_917_firmware\":\ttrue"),
              std::string::npos);
    std::string info = card("info " + image);
    size_t ext = info.find("/ext:");
    unsigned long start = 0, sectors = 0;
    ASSERT_EQ(sscanf(info.c_str() + info.find("start sector", ext), "start sector %lu, %lu sectors", &start, &sectors), 2)
        << info;
    // The /ext partition is copied out by its start sector and sector count so that fsck.exfat can
    // check it read-only.
    sh("dd if=" + image + " of=" + dir_ + "/ext.img bs=512 skip=" + std::to_string(start) + " count=" +
       std::to_string(sectors) + " status=none");
    int status = -1;
    std::string fsck = out("fsck.exfat -n " + dir_ + "/ext.img", &status);
    EXPECT_EQ(status, 0) << fsck;
}

TEST_F(VelmoraPackTest, StageRefusesWhatItCannotStage) {
    ASSERT_EQ(run(build_args("pkg", "none")), 0);
    std::string image = dir_ + "/card.img";
    // The card image does not exist yet.
    EXPECT_NE(run("stage " + dir_ + "/pkg --card " + image), 0); // no such image
    sh(std::string(VELMORA_CARD_BIN) + " create " + image + " --size 300M >/dev/null");
    // An unknown part in --only is refused.
    EXPECT_NE(run("stage " + dir_ + "/pkg --card " + image + " --only fw,bootloader"), 0);
    // res has no manifest.json.
    EXPECT_NE(run("stage " + dir_ + "/res --card " + image), 0); // not a package
    // --card is missing.
    EXPECT_NE(run("stage " + dir_ + "/pkg"), 0);
    // A card the device would not mount (FAT32 from mkfs.fat over too few clusters on /bkp): the
    // package would never be found there, and the reason is named.
    sh("mkfs.fat -F 32 --offset 2048 " + image + " 262144 >/dev/null 2>&1");
    int status = 0;
    // out also captures stderr, where the reason is printed.
    std::string said = out(std::string(VELMORA_PACK_BIN) + " stage " + dir_ + "/pkg --card " + image, &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(said.find("/bkp: no FAT/exFAT volume: a FAT32 header over 65403 clusters"), std::string::npos) << said;
    // The card check runs before anything is written, so /ext has no update folder.
    EXPECT_EQ(card("ls " + image + " /ext").find("update/"), std::string::npos); // nothing staged
}
