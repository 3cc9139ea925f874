/*
 * Exercises the tar archive API against archives that the host's GNU tar builds in a temporary
 * directory and that are then copied onto the fixture's storage. Each test opens an archive, may
 * install an entry filter, then extracts or checks it and inspects the files and log lines that
 * result. A recording delay hook stands in for the wait between attempts to open a target, so
 * retry counts and intervals are checked without sleeping. SetUp allocates one archive per test
 * and TearDown frees it; tests that need a second archive, or one opened per case, allocate and
 * free their own.
 */
#include "toolbox/tar/tar_archive.h"

#include "pack_compress.h"
#include "storage_host_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
// Every delay handed to the hook, in call order; cleared in SetUp so each test sees only its own
// waits.
std::vector<uint32_t> delays;
void record_delay(uint32_t ms) {
    delays.push_back(ms);
}

// Entry filter that refuses directory entries and lets every other type through.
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
        // Installed before any archive work so no test really waits; TearDown clears it again with
        // null.
        tar_archive_set_delay_hook(record_delay);
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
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
    // As an ASSERT inside a void helper, a failure returns only from this helper, so the calling
    // test marks the failure but keeps running.
    void shell(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }
    // res/, res/a.txt (10 bytes) and res/link (symbolic link), made by GNU tar.
    std::vector<uint8_t> sample_tar(const std::string& format = "ustar") {
        // The link target is relative, so it names a.txt beside the link.
        shell("mkdir -p " + src_ + "/res && printf 0123456789 > " + src_ + "/res/a.txt && ln -sf a.txt " + src_ +
              "/res/link");
        // With --no-recursion and the three names listed, the entry order is fixed: the directory
        // header, the a.txt header with one data block, then the link header.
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
    // The symbolic link is logged and left out, yet extraction as a whole still returns true.
    EXPECT_FALSE(exists("res/link"));
    EXPECT_TRUE(logged("not extracting unsupported type \"res/link\""));
    EXPECT_TRUE(logged("Restoring '/ext'"));
    int32_t processed = 0;
    int32_t total = 0;
    // Once extraction is done, the total is the archive's byte size on the host, not the unpacked
    // size, and the position has moved past zero.
    EXPECT_TRUE(tar_archive_get_read_progress(archive_, &processed, &total));
    EXPECT_EQ(total, (int32_t)std::ifstream(host("a.tar"), std::ios::ate | std::ios::binary).tellg());
    EXPECT_GT(processed, 0);
}

TEST_F(TarArchiveTest, CompressedArchivesAreDetected) {
    // One plain archive is packed three ways; auto mode must recognise each one, and each must
    // unpack to the same file.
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
        // Each case starts with no res directory, so a file left by the previous case cannot
        // satisfy the check.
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
    // res is made beforehand because the filter drops the directory entry; the file then lands in
    // the existing directory.
    mkdir("res");
    tar_archive_set_file_callback(archive_, skip_directories, nullptr);
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeRead));
    EXPECT_TRUE(tar_archive_unpack_to(archive_, "/ext", nullptr));
    EXPECT_EQ(get("res/a.txt"), "0123456789");
    EXPECT_TRUE(logged("filter: skipping entry \"res/\""));
}

// Without the mkdir, the directory skipped by the filter never exists, so opening res/a.txt fails
// on each of ten attempts, with 25 ms recorded between them and the count logged from 9 down to 0.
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
    // A file too short to hold a heatshrink header makes the open itself fail.
    put("a.tar", std::string("HSDS\x01", 5));
    EXPECT_FALSE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeReadHeatshrink));
}

TEST_F(TarArchiveTest, UnknownFormatIsOpenedAsPlainTar) {
    // Auto mode does not recognise a v7 archive; it logs a warning, opens it as plain tar, and
    // extraction still works.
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
    // Without the trailing zero blocks the end of the archive is never found, so extraction fails
    // even though every entry was read.
    EXPECT_FALSE(tar_archive_unpack_to(archive_, "/ext", nullptr));

    std::vector<uint8_t> bad = sample_tar();
    // One flipped bit in the first name byte leaves the stored checksum stale, so the first header
    // is refused.
    bad[0] ^= 0x20;
    put("b.tar", bad);
    TarArchive* archive = tar_archive_alloc(storage_);
    ASSERT_TRUE(tar_archive_open(archive, "/ext/b.tar", TarOpenModeRead));
    EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext", nullptr));
    tar_archive_free(archive);
}

TEST_F(TarArchiveTest, ParentStepsAreNotExtracted) {
    shell("mkdir -p " + src_ + "/x && printf evil > " + src_ + "/x/e.txt");
    // -P keeps the leading ../ in the stored name, which gives an entry that would climb out of
    // its destination.
    shell("tar --format=ustar -C " + src_ + "/x -cf " + src_ + "/e.tar -P ../x/e.txt");
    put("e.tar", read_host(src_ + "/e.tar"));
    mkdir("sub");
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/e.tar", TarOpenModeRead));
    // Extraction into /ext/sub still reports success; only the check below shows that the entry
    // did not land one level up.
    EXPECT_TRUE(tar_archive_unpack_to(archive_, "/ext/sub", nullptr));
    EXPECT_FALSE(exists("x/e.txt"));
}

TEST_F(TarArchiveTest, MissingArchiveOrUnknownModeFail) {
    EXPECT_FALSE(tar_archive_open(archive_, "/ext/none.tar", TarOpenModeRead));
    TarArchive* archive = tar_archive_alloc(storage_);
    put("a.tar", sample_tar());
    // 'z' is no TarOpenMode value, so open refuses it even for an archive that exists.
    EXPECT_FALSE(tar_archive_open(archive, "/ext/a.tar", (TarOpenMode)'z'));
    tar_archive_free(archive);
}

TEST_F(TarArchiveTest, AShortWriteOnAFullVolumeFailsTheExtraction) {
    put("a.tar", sample_tar());
    // The archive's directory is made, then only half of the 10-byte file fits.
    storage_host_set_free_space(storage_, 5);
    ASSERT_TRUE(tar_archive_open(archive_, "/ext/a.tar", TarOpenModeRead));
    EXPECT_FALSE(tar_archive_unpack_to(archive_, "/ext", nullptr));
    EXPECT_TRUE(logged("Short write to '/ext/res/a.txt'"));
    // The partial file stays in place, holding the five bytes that fit.
    EXPECT_EQ(get("res/a.txt"), "01234");
}

// The check reads an archive to its end without writing anything, and a later extraction still
// starts from the first entry.
TEST_F(TarArchiveTest, CheckReadsTheWholeArchiveBeforeAnythingIsExtracted) {
    const std::vector<uint8_t> plain = sample_tar();
    // A prefix of the plain archive of the given length.
    auto cut = [&](size_t size) { return std::vector<uint8_t>(plain.begin(), plain.begin() + (long)size); };
    std::vector<uint8_t> bad_checksum = plain;
    bad_checksum[512] ^= 0x20; // the second header's name
    std::vector<uint8_t> garbage(6000);
    // Fixed, repeatable non-tar bytes that span about twelve 512-byte blocks.
    for(size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t(i * 7 + i / 13);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        TarOpenMode mode;
        bool sound;
    };
    // The cut points follow the layout: block 0 is res/, block 1 the a.txt header, block 2 its
    // data and block 3 the link. So 2*512+5 keeps five of the ten data bytes, and 4*512 drops only
    // the end blocks.
    const Case cases[] = {
        {"whole", plain, TarOpenModeRead, true},
        {"whole, gzip", pack_gzip(plain), TarOpenModeReadGzip, true},
        {"data of res/a.txt cut short", cut(2 * 512 + 5), TarOpenModeRead, false},
        {"data cut short, gzip", pack_gzip(cut(2 * 512 + 5)), TarOpenModeReadGzip, false},
        {"cut after the last entry", cut(4 * 512), TarOpenModeRead, false},
        {"bad checksum in the second header", bad_checksum, TarOpenModeRead, false},
        {"no tar at all", garbage, TarOpenModeRead, false},
        {"empty file", {}, TarOpenModeRead, false},
    };
    for(const Case& c : cases) {
        shell("rm -rf " + host("res"));
        put("c.tar", c.data);
        TarArchive* archive = tar_archive_alloc(storage_);
        // Open must succeed even for the empty and garbage files; refusing them is left to the
        // check.
        ASSERT_TRUE(tar_archive_open(archive, "/ext/c.tar", c.mode)) << c.what;
        EXPECT_EQ(tar_archive_check(archive), c.sound) << c.what;
        // The check writes nothing, whatever its verdict.
        EXPECT_FALSE(std::filesystem::exists(host("res"))) << c.what;
        if(c.sound) {
            // Extraction after a check starts again from the first entry; otherwise a.txt would
            // not appear.
            EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext", nullptr)) << c.what;
            EXPECT_EQ(get("res/a.txt"), "0123456789") << c.what;
        }
        tar_archive_free(archive);
    }
}
