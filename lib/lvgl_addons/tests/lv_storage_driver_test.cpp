// The LVGL file-system driver over the storage API on host folders.
#include "lv_storage_driver.h"

#include "lvgl.h"
#include "storage_host_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Before each test, LVGL is initialised, the driver is registered and a 10-byte file is written.
// Byte i of the file is the digit i, so the character read shows where a read started.
class LvStorageDriver : public StorageHostFixture {
protected:
    void SetUp() override {
        StorageHostFixture::SetUp();
        lv_init();
        lv_storage_driver_init();
        mkdir("apps_assets/updater/images");
        put("apps_assets/updater/images/icon.bin", std::string("0123456789"));
    }
    void TearDown() override {
        // Tears down in the reverse order of SetUp: LVGL first, then the storage fixture.
        lv_deinit();
        StorageHostFixture::TearDown();
    }
    // Makes a single read of at most 64 bytes. A failed open returns "<no file>" so each test
    // compares one string.
    std::string read_all(const char* path) {
        lv_fs_file_t f;
        if(lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) return "<no file>";
        char buf[64];
        uint32_t n = 0;
        EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK);
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
        return std::string(buf, n);
    }
};

TEST_F(LvStorageDriver, DrivePrefixAndNoPrefixReachTheSameFile) {
    // The "C:" drive letter and a bare path must reach the same file under /ext, and both must
    // fail alike for a missing file.
    EXPECT_EQ(read_all("C:/ext/apps_assets/updater/images/icon.bin"), "0123456789");
    EXPECT_EQ(read_all("/ext/apps_assets/updater/images/icon.bin"), "0123456789");
    EXPECT_EQ(read_all("C:/ext/apps_assets/updater/images/missing.bin"), "<no file>");
    EXPECT_EQ(read_all("/ext/apps_assets/updater/images/missing.bin"), "<no file>");
}

TEST_F(LvStorageDriver, SeekTable) {
    struct Case {
        uint32_t start;
        uint32_t pos;
        lv_fs_whence_t whence;
        uint32_t expected;
    };
    // Each case starts at 'start' and then seeks. SEEK_END counts back from the end: {0,2} gives
    // 10-2=8. Offsets of 10 or more, up to 0xFFFFFFFF, clamp to 0 rather than wrap.
    const Case cases[] = {
        {5, 3, LV_FS_SEEK_SET, 3},  {3, 4, LV_FS_SEEK_CUR, 7},  {0, 0, LV_FS_SEEK_END, 10},
        {0, 2, LV_FS_SEEK_END, 8},  {4, 10, LV_FS_SEEK_END, 0}, {4, 11, LV_FS_SEEK_END, 0},
        {4, 0xFFFFFFFF, LV_FS_SEEK_END, 0},
    };
    for(const Case& c : cases) {
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, "/ext/apps_assets/updater/images/icon.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        ASSERT_EQ(lv_fs_seek(&f, c.start, LV_FS_SEEK_SET), LV_FS_RES_OK);
        EXPECT_EQ(lv_fs_seek(&f, c.pos, c.whence), LV_FS_RES_OK) << c.pos << " whence " << c.whence;
        // 12345 is a sentinel, so a tell that never writes the position is caught.
        uint32_t at = 12345;
        EXPECT_EQ(lv_fs_tell(&f, &at), LV_FS_RES_OK);
        EXPECT_EQ(at, c.expected) << "start " << c.start << ", " << c.pos << " whence " << c.whence;
        // The next read starts there.
        char ch = 0;
        uint32_t n = 0;
        lv_fs_read(&f, &ch, 1, &n);
        // At position 10 the read returns nothing, so only positions inside the file check the
        // byte, which equals '0' plus the position.
        if(c.expected < 10) {
            EXPECT_EQ(ch, '0' + (char)c.expected);
        }
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    }
}

TEST_F(LvStorageDriver, ReadsAndWritesReportCountsOnly) {
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "/ext/apps_assets/updater/images/icon.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
    uint32_t n = 99;
    // A write on a read-only handle still returns OK but reports a count of 0.
    EXPECT_EQ(lv_fs_write(&f, "xy", 2, &n), LV_FS_RES_OK); // read-only: nothing written
    EXPECT_EQ(n, 0u);
    char buf[32];
    // The read asks for 32 bytes but gets the 10 that are there. A second read at the end gets 0,
    // still with OK.
    EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK); // short at the end
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);

    // Opening for writing keeps the existing content. Seeking to 2 and writing "ab" overwrites
    // only bytes 2 and 3.
    ASSERT_EQ(lv_fs_open(&f, "C:/ext/apps_assets/updater/images/icon.bin", LV_FS_MODE_WR), LV_FS_RES_OK);
    ASSERT_EQ(lv_fs_seek(&f, 2, LV_FS_SEEK_SET), LV_FS_RES_OK);
    EXPECT_EQ(lv_fs_write(&f, "ab", 2, &n), LV_FS_RES_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    EXPECT_EQ(get("apps_assets/updater/images/icon.bin"), "01ab456789");

    // Opening never creates a file.
    EXPECT_NE(lv_fs_open(&f, "/ext/new.bin", LV_FS_MODE_WR), LV_FS_RES_OK);
    // The failed open must leave no file behind on the host folder.
    EXPECT_FALSE(exists("new.bin"));
}

TEST_F(LvStorageDriver, StorageFailuresBecomeHardwareErrors) {
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "/ext/apps_assets/updater/images/icon.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
    // With failure injection set to 0, the seek and the close report LV_FS_RES_HW_ERR. The call
    // with -1 at the end is needed so later tests start with it reset.
    storage_host_fail_after(storage_, 0);
    EXPECT_EQ(lv_fs_seek(&f, 1, LV_FS_SEEK_SET), LV_FS_RES_HW_ERR);
    uint32_t n = 99;
    char buf[4];
    // A failing read is not an error here; it just reports a count of 0.
    EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_HW_ERR);
    storage_host_fail_after(storage_, -1);
}

TEST_F(LvStorageDriver, DirectoriesListNamesUntilAnEmptyOne) {
    put("apps_assets/updater/images/b.bin", std::string("b"));
    mkdir("apps_assets/updater/images/sub");
    lv_fs_dir_t d;
    ASSERT_EQ(lv_fs_dir_open(&d, "C:/ext/apps_assets/updater/images"), LV_FS_RES_OK);
    std::vector<std::string> names;
    char fn[64];
    // The loop stops at the first empty name. The limit of 10 reads ends the test if no empty name
    // ever comes.
    for(int i = 0; i < 10; i++) {
        ASSERT_EQ(lv_fs_dir_read(&d, fn, sizeof(fn)), LV_FS_RES_OK);
        if(fn[0] == '\0') break;
        names.push_back(fn);
    }
    EXPECT_EQ(lv_fs_dir_close(&d), LV_FS_RES_OK);
    // Sorted before comparing, because the expected list is compared in sorted order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b.bin", "icon.bin", "sub"}));
    // Opening a folder that does not exist must fail.
    EXPECT_NE(lv_fs_dir_open(&d, "/ext/no_such_dir"), LV_FS_RES_OK);
}

} // namespace
