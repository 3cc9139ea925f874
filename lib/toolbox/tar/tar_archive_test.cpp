#include "toolbox/tar/tar_archive.h"

#include "pack_compress.h"
#include "storage_host_fixture.h"

#include <fstream>
#include <iterator>

namespace {
std::vector<uint32_t> delays;
void record_delay(uint32_t ms) {
    delays.push_back(ms);
}

bool skip_directories(const char*, bool is_directory, void*) {
    return !is_directory;
}

std::vector<uint8_t> read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TarArchiveTest : public StorageHostFixture {
protected:
    void SetUp() override {
        StorageHostFixture::SetUp();
        delays.clear();
        tar_archive_set_delay_hook(record_delay);
        char tmpl[] = "/tmp/velmora_src_XXXXXX";
        src_ = mkdtemp(tmpl);
        archive_ = tar_archive_alloc(storage_);
    }
    void TearDown() override {
        tar_archive_free(archive_);
        tar_archive_set_delay_hook(nullptr);
        ASSERT_EQ(system(("rm -rf " + src_).c_str()), 0);
        StorageHostFixture::TearDown();
    }
    void shell(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }
    // res/, res/a.txt (10 bytes) and res/link (symbolic link), made by GNU tar.
    std::vector<uint8_t> sample_tar(const std::string& format = "ustar") {
        shell("mkdir -p " + src_ + "/res && printf 0123456789 > " + src_ + "/res/a.txt && ln -sf a.txt " + src_ +
              "/res/link");
        shell("tar --format=" + format + " -C " + src_ + " -cf " + src_ + "/a.tar --no-recursion res res/a.txt res/link");
        return read_host(src_ + "/a.tar");
    }
    TarArchive* archive_ = nullptr;
    std::string src_;
};
} // namespace

TEST_F(TarArchiveTest, DirectoryFileAndLink) {
    put("a.tar", sample_tar());
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeRead));
    EXPECT_TRUE(tar_archive_unpack_to(archive_, "/ext", nullptr));
    EXPECT_EQ(get("res/a.txt"), "0123456789");
    EXPECT_FALSE(exists("res/link"));
    EXPECT_TRUE(logged("not extracting unsupported type \"res/link\""));
    EXPECT_TRUE(logged("Restoring '/ext'"));
    int32_t processed = 0;
    int32_t total = 0;
    EXPECT_TRUE(tar_archive_get_read_progress(archive_, &processed, &total));
    EXPECT_EQ(total, (int32_t)std::ifstream(host("a.tar"), std::ios::ate | std::ios::binary).tellg());
    EXPECT_GT(processed, 0);
}

TEST_F(TarArchiveTest, CompressedArchivesAreDetected) {
    const std::vector<uint8_t> plain = sample_tar();
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        const char* log;
    };
    const Case cases[] = {
        {"gzip", pack_gzip(plain), "Gzip detected"},
        {"heatshrink", pack_heatshrink_archive(plain, 10, 5), "Heatshrink detected"},
        {"plain", plain, "Tarball detected"},
    };
    for(const Case& c : cases) {
        shell("rm -rf " + host("res"));
        put("a.tar", c.data);
        TarArchive* archive = tar_archive_alloc(storage_);
        ASSERT_TRUE(tar_archive_open(archive, "/ext/a.tar", TarOpenModeReadAuto)) << c.what;
        EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext", nullptr)) << c.what;
        tar_archive_free(archive);
        EXPECT_EQ(get("res/a.txt"), "0123456789") << c.what;
        EXPECT_TRUE(logged(c.log)) << c.what;
    }
}

TEST_F(TarArchiveTest, FilterSkipsDirectoriesButFilesStillLand) {
    put("a.tar", sample_tar());
    mkdir("res");
    tar_archive_set_file_callback(archive_, skip_directories, nullptr);
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeRead));
    EXPECT_TRUE(tar_archive_unpack_to(archive_, "/ext", nullptr));
    EXPECT_EQ(get("res/a.txt"), "0123456789");
    EXPECT_TRUE(logged("filter: skipping entry \"res/\""));
}

TEST_F(TarArchiveTest, TargetThatCannotBeOpenedIsRetriedTenTimes) {
    put("a.tar", sample_tar());
    tar_archive_set_file_callback(archive_, skip_directories, nullptr);
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeRead));
    EXPECT_FALSE(tar_archive_unpack_to(archive_, "/ext", nullptr));
    EXPECT_EQ(delays, std::vector<uint32_t>(10, 25));
    EXPECT_TRUE(logged("Failed to open '/ext/res/a.txt', reties: 9"));
    EXPECT_TRUE(logged("Failed to open '/ext/res/a.txt', reties: 0"));
}

TEST_F(TarArchiveTest, TruncatedHeatshrinkHeaderFailsToOpen) {
    put("a.tar", std::string("HSDS\x01", 5));
    EXPECT_FALSE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeReadHeatshrink));
}

TEST_F(TarArchiveTest, UnknownFormatIsOpenedAsPlainTar) {
    put("a.tar", sample_tar("v7"));
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeReadAuto));
    EXPECT_TRUE(logged("File format cannot be recognized, assuming TAR"));
    EXPECT_TRUE(tar_archive_unpack_to(archive_, "/ext", nullptr));
    EXPECT_EQ(get("res/a.txt"), "0123456789");
}

TEST_F(TarArchiveTest, MissingEndBlocksOrBadChecksumFail) {
    std::vector<uint8_t> data = sample_tar();
    // Entries end after three headers and one data block; everything after is end-of-archive padding.
    data.resize(4 * 512);
    put("a.tar", data);
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeRead));
    EXPECT_FALSE(tar_archive_unpack_to(archive_, "/ext", nullptr));

    std::vector<uint8_t> bad = sample_tar();
    bad[0] ^= 0x20;
    put("b.tar", bad);
    TarArchive* archive = tar_archive_alloc(storage_);
    ASSERT_TRUE(tar_archive_open(archive, "/ext/b.tar", TarOpenModeRead));
    EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext", nullptr));
    tar_archive_free(archive);
}

TEST_F(TarArchiveTest, ParentStepsAreNotExtracted) {
    shell("mkdir -p " + src_ + "/x && printf evil > " + src_ + "/x/e.txt");
    shell("tar --format=ustar -C " + src_ + "/x -cf " + src_ + "/e.tar -P ../x/e.txt");
    put("e.tar", read_host(src_ + "/e.tar"));
    mkdir("sub");
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/e.tar", TarOpenModeRead));
    EXPECT_TRUE(tar_archive_unpack_to(archive_, "/ext/sub", nullptr));
    EXPECT_FALSE(exists("x/e.txt"));
}

TEST_F(TarArchiveTest, MissingArchiveOrUnknownModeFail) {
    EXPECT_FALSE(tar_archive_open(archive_, "/ext/none.tar", TarOpenModeRead));
    TarArchive* archive = tar_archive_alloc(storage_);
    put("a.tar", sample_tar());
    EXPECT_FALSE(tar_archive_open(archive, "/ext/a.tar", (TarOpenMode)'z'));
    tar_archive_free(archive);
}
