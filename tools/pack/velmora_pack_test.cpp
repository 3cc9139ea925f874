#include "pack_md5.h"
#include "pack_tar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {
class VelmoraPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmora_pack_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
        sh("mkdir -p " + dir_ + "/res/" + std::string(60, 'd') + "/" + std::string(60, 'e') + " && printf hi > " +
           dir_ + "/res/a.txt && head -c 5000 /dev/urandom > " + dir_ + "/res/" + std::string(60, 'd') + "/" +
           std::string(60, 'e') + "/long_name_file.bin && printf stage > " + dir_ + "/stage.bin && head -c 9000 " +
           "/dev/urandom > " + dir_ + "/fw.bin");
    }
    void TearDown() override { sh("rm -rf " + dir_); }
    int run(const std::string& args) {
        int status = system((std::string(VELMORA_PACK_BIN) + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void sh(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }
    std::string build_args(const std::string& out, const std::string& compress) {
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
    EXPECT_EQ(hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex(std::string(100, 'a')), "36a92cc94a9e0fa21f625f8bfb007adf");
}

TEST_F(VelmoraPackTest, ArchivesAreReadByGnuTarAndGzip) {
    ASSERT_EQ(run(build_args("plain", "none")), 0);
    sh("mkdir -p " + dir_ + "/x && tar -xf " + dir_ + "/plain/resources.tar -C " + dir_ + "/x");
    sh("diff -r " + dir_ + "/res " + dir_ + "/x --exclude=Manifest");
    sh("grep -q '^F:[0-9a-f]\\{32\\}:2:a.txt$' " + dir_ + "/x/Manifest");
    ASSERT_EQ(run(build_args("gz", "gzip")), 0);
    sh("gzip -t " + dir_ + "/gz/resources.tar.gz");
    sh("gzip -dc " + dir_ + "/gz/resources.tar.gz | tar -t >/dev/null");
}

TEST_F(VelmoraPackTest, CheckPassesAndGivesTheUpdatersCodeForDamage) {
    for(const char* compress : {"none", "gzip", "heatshrink"}) {
        std::string out = std::string("p_") + compress;
        ASSERT_EQ(run(build_args(out, compress)), 0) << compress;
        EXPECT_EQ(run("check " + dir_ + "/" + out), 0) << compress;
    }
    EXPECT_EQ(run("check " + dir_ + "/p_none --target 4"), 8);
    sh("printf x >> " + dir_ + "/p_none/updater.bin");
    EXPECT_EQ(run("check " + dir_ + "/p_none"), 5);
    sh("printf '{\"version\": 2}' > " + dir_ + "/p_gzip/manifest.json");
    EXPECT_EQ(run("check " + dir_ + "/p_gzip"), 9);
    sh("printf '' > " + dir_ + "/p_heatshrink/manifest.json");
    EXPECT_EQ(run("check " + dir_ + "/p_heatshrink"), 3);
}

TEST_F(VelmoraPackTest, BadInputsExitNonZero) {
    EXPECT_NE(run("build " + dir_ + "/o --target 1 --firmware " + dir_ + "/fw.bin --address 0x08000100"), 0);
    EXPECT_NE(run("build " + dir_ + "/o"), 0);
    EXPECT_NE(run("frobnicate"), 0);
    EXPECT_EQ(run("--help"), 0);
    sh("head -c 100 /dev/urandom > " + dir_ + "/bad.dfu");
    EXPECT_NE(run("build " + dir_ + "/o --target 1 --dfu " + dir_ + "/bad.dfu"), 0);
}
