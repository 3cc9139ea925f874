// Behaviour of the FatFs calls the device relies on, on memory-backed volumes of every type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_image_disk.h"
#include "fat_test_util.h"
#include "ff.h"
#include "ff_gen_drv.h"

using namespace fat_test;

namespace {

// One parameter set: image size, the format options the volume is built with, and the fs_type
// mounting must report.
struct VolumeKind {
  const char* name;
  size_t bytes;
  BYTE opt;
  BYTE type;
};
// Each size is chosen so its options yield the listed type; SeekTruncateAcrossClusters checks this
// through fs_type.
const VolumeKind kKinds[] = {
    {"fat12", 2 << 20, FM_FAT | FM_SFD, FS_FAT12},
    {"fat16", 24 << 20, FM_FAT | FM_SFD, FS_FAT16},
    {"fat32", 40 << 20, FM_FAT32 | FM_SFD, FS_FAT32},
    {"exfat", 16 << 20, FM_EXFAT | FM_SFD, FS_EXFAT},
};

// Each test body gets its own MemVolume, built from the current parameter's size and options.
class FatApiTest : public ::testing::TestWithParam<VolumeKind> {
 protected:
  MemVolume vol_{GetParam().bytes, GetParam().opt};
};

TEST_P(FatApiTest, OpenModes) {
  FIL f;
  EXPECT_EQ(f_open(&f, "0:/missing.txt", FA_READ), FR_NO_FILE);
  EXPECT_EQ(f_open(&f, "0:/no/such/dir.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_NO_PATH);
  ASSERT_EQ(f_open(&f, "0:/a.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
  EXPECT_TRUE(f_eof(&f));  // a new empty file is at its end
  UINT bw;
  ASSERT_EQ(f_write(&f, "hello", 5, &bw), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(f_open(&f, "0:/a.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
  // FA_OPEN_APPEND starts at the end, so the position equals the 5 bytes already written.
  ASSERT_EQ(f_open(&f, "0:/A.TXT", FA_WRITE | FA_OPEN_APPEND), FR_OK);  // names ignore case
  EXPECT_EQ(f_tell(&f), 5u);
  ASSERT_EQ(f_write(&f, " world", 6, &bw), FR_OK);
  char buf[32] = {};
  UINT br;
  EXPECT_EQ(f_read(&f, buf, 5, &br), FR_DENIED);  // not opened for reading
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(f_read(&f, buf, 5, &br), FR_INVALID_OBJECT);  // closed
  ASSERT_EQ(f_open(&f, "0:/a.txt", FA_READ | FA_OPEN_ALWAYS), FR_OK);
  ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
  EXPECT_EQ(std::string(buf, br), "hello world");
  EXPECT_TRUE(f_eof(&f));
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_open(&f, "0:/a.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  EXPECT_EQ(f_size(&f), 0u);
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
  // A directory cannot be opened as a file: reading reports FR_NO_FILE and writing reports
  // FR_DENIED.
  EXPECT_EQ(f_open(&f, "0:/d", FA_READ), FR_NO_FILE);
  EXPECT_EQ(f_open(&f, "0:/d", FA_WRITE | FA_OPEN_ALWAYS), FR_DENIED);
  EXPECT_EQ(f_open(&f, "0:/bad|name", FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
  // The root has no entry of its own, so it is an invalid name here, as in f_stat.
  EXPECT_EQ(f_open(&f, "0:/", FA_READ), FR_INVALID_NAME);
  // Refused because drive 7 is at or above FF_VOLUMES.
  EXPECT_EQ(f_open(&f, "7:/x", FA_READ), FR_INVALID_DRIVE);
}

// 200000 bytes spans many clusters on every type. The probed offsets cross sector and cluster
// boundaries and include the last byte.
TEST_P(FatApiTest, SeekTruncateAcrossClusters) {
  FIL f;
  std::vector<unsigned char> data = pattern(200000, 3);
  ASSERT_EQ(put("0:/f.bin", data), FR_OK);
  ASSERT_EQ(f_open(&f, "0:/f.bin", FA_READ | FA_WRITE), FR_OK);
  // Random-access reads and an overwrite in the middle.
  for (FSIZE_t pos : {FSIZE_t(0), FSIZE_t(511), FSIZE_t(4096), FSIZE_t(131071), FSIZE_t(199999), FSIZE_t(77)}) {
    ASSERT_EQ(f_lseek(&f, pos), FR_OK);
    unsigned char c;
    UINT br;
    ASSERT_EQ(f_read(&f, &c, 1, &br), FR_OK);
    ASSERT_EQ(br, 1u);
    EXPECT_EQ(c, data[pos]) << pos;
  }
  ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
  std::vector<unsigned char> patch = pattern(70000, 4);
  UINT bw;
  ASSERT_EQ(f_write(&f, patch.data(), (UINT)patch.size(), &bw), FR_OK);
  // The expected copy is patched the same way, so the final comparison covers the overwrite.
  std::copy(patch.begin(), patch.end(), data.begin() + 1000);
  // Seeking past the end in write mode extends the file.
  ASSERT_EQ(f_lseek(&f, 250000), FR_OK);
  EXPECT_EQ(f_size(&f), 250000u);
  ASSERT_EQ(f_lseek(&f, 150001), FR_OK);
  // Truncation cuts at the current position, 150001.
  ASSERT_EQ(f_truncate(&f), FR_OK);
  EXPECT_EQ(f_size(&f), 150001u);
  ASSERT_EQ(f_close(&f), FR_OK);
  data.resize(150001);
  std::vector<unsigned char> got;
  ASSERT_EQ(get("0:/f.bin", &got), FR_OK);
  EXPECT_TRUE(got == data);
  // Read-only seek past the end stops at the end.
  ASSERT_EQ(f_open(&f, "0:/f.bin", FA_READ), FR_OK);
  ASSERT_EQ(f_lseek(&f, 1u << 30), FR_OK);
  EXPECT_EQ(f_tell(&f), 150001u);
  EXPECT_EQ(f_truncate(&f), FR_DENIED);
  ASSERT_EQ(f_close(&f), FR_OK);
  // Free space comes back after removal.
  DWORD before, after;
  FATFS* fs;
  ASSERT_EQ(f_getfree("0:", &before, &fs), FR_OK);
  EXPECT_EQ(fs->fs_type, GetParam().type);
  ASSERT_EQ(f_unlink("0:/f.bin"), FR_OK);
  ASSERT_EQ(f_getfree("0:", &after, &fs), FR_OK);
  // The freed clusters, in bytes, must equal the file size rounded up to whole clusters. With
  // 2048-byte clusters, 150001 bytes need 74 clusters, which is 151552 bytes.
  EXPECT_EQ((after - before) * fs->csize * 512ull, (150001ull + fs->csize * 512 - 1) / (fs->csize * 512) * fs->csize * 512);
}

TEST_P(FatApiTest, ReadDirRewindAndStat) {
  ASSERT_EQ(f_mkdir("0:/dir"), FR_OK);
  ASSERT_EQ(put("0:/dir/first file.txt", pattern(10, 1)), FR_OK);
  ASSERT_EQ(put("0:/dir/SECOND.TXT", pattern(20, 2)), FR_OK);
  ASSERT_EQ(f_mkdir("0:/dir/sub"), FR_OK);
  DIR d;
  FILINFO fi;
  // Only the drive prefix is plain; the path "//dir/" follows it.
  ASSERT_EQ(f_opendir(&d, "0://dir/"), FR_OK);  // doubled and trailing separators are fine
  std::vector<std::string> names;
  while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) names.push_back(fi.fname);
  EXPECT_EQ(names, (std::vector<std::string>{"first file.txt", "SECOND.TXT", "sub"}));
  ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
  EXPECT_EQ(fi.fname[0], 0);  // stays at the end
  ASSERT_EQ(f_rewinddir(&d), FR_OK);
  ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
  EXPECT_STREQ(fi.fname, "first file.txt");
  EXPECT_EQ(fi.fsize, 10u);
  EXPECT_EQ(fi.fdate, ((2024 - 1980) << 9) | (1 << 5) | 1);
  ASSERT_EQ(f_closedir(&d), FR_OK);
  // The lookup ignores case, yet fname comes back exactly as stored.
  ASSERT_EQ(f_stat("0:/DIR/FIRST FILE.TXT", &fi), FR_OK);
  EXPECT_STREQ(fi.fname, "first file.txt");
  ASSERT_EQ(f_stat("0:/dir/sub", &fi), FR_OK);
  EXPECT_TRUE(fi.fattrib & AM_DIR);
  EXPECT_EQ(f_stat("0:/dir/nope", &fi), FR_NO_FILE);
  // The root has no entry, so find_entry reports FR_INVALID_NAME.
  EXPECT_EQ(f_stat("0:/", &fi), FR_INVALID_NAME);
  // The entry exists but lacks AM_DIR, which f_opendir reports as FR_NO_PATH.
  EXPECT_EQ(f_opendir(&d, "0:/dir/first file.txt"), FR_NO_PATH);
  // f_unlink refuses a directory that still has entries.
  EXPECT_EQ(f_unlink("0:/dir"), FR_DENIED);
}

// A 255-character name is accepted and a 256-character one refused; the dot at index 100 gives it
// an extension.
TEST_P(FatApiTest, LongNamesAtTheLimit) {
  std::string n255(255, 'x');
  n255[100] = '.';
  ASSERT_EQ(put(("0:/" + n255).c_str(), pattern(5, 1)), FR_OK);
  EXPECT_EQ(put(("0:/" + n255 + "y").c_str(), pattern(5, 1)), FR_INVALID_NAME);
  DIR d;
  FILINFO fi;
  ASSERT_EQ(f_opendir(&d, "0:/"), FR_OK);
  ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
  EXPECT_EQ(fi.fname, n255);
  f_closedir(&d);
  // Names that share a short form stay apart.
  for (int i = 0; i < 12; i++) {
    ASSERT_EQ(put(("0:/Same prefix long name " + std::to_string(i) + ".txt").c_str(), pattern(1, i)), FR_OK);
  }
  for (int i = 0; i < 12; i++) {
    std::vector<unsigned char> got;
    ASSERT_EQ(get(("0:/same PREFIX long name " + std::to_string(i) + ".txt").c_str(), &got), FR_OK);
    EXPECT_TRUE(got == pattern(1, i));
  }
}

// FAT keeps an uppercased OEM label while exFAT keeps the case. The 19-character label exceeds 11
// and is refused. A bare "0:" removes the label.
TEST_P(FatApiTest, Labels) {
  char label[40];
  DWORD vsn = 0;
  ASSERT_EQ(f_setlabel("0:Velmora SD"), FR_OK);
  ASSERT_EQ(f_getlabel("0:", label, &vsn), FR_OK);
  EXPECT_STREQ(label, GetParam().type == FS_EXFAT ? "Velmora SD" : "VELMORA SD");
  EXPECT_NE(vsn, 0u);
  EXPECT_EQ(f_setlabel("0:far too long a label"), FR_INVALID_NAME);
  ASSERT_EQ(f_setlabel("0:"), FR_OK);
  ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
  EXPECT_STREQ(label, "");
}

// The name generator gives readable instances such as fat12 and exfat.
INSTANTIATE_TEST_SUITE_P(Kinds, FatApiTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatPartitions, FdiskSplitsTheCardLikeTheDevice) {
  MemVolume vol(1000000ull * 512, 0, 1, 2);
  BYTE work[512];
  // 0x80000 is 524288 sectors for the first partition; the second entry asks for the rest of the
  // card.
  DWORD table[4] = {0x80000, 1000000 - 0x80000, 0, 0};
  ASSERT_EQ(f_fdisk(0, table, work), FR_OK);
  const unsigned char* mbr = vol.data();
  auto ld32 = [](const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24; };
  EXPECT_EQ(ld32(mbr + 446 + 8), 2048u);
  EXPECT_EQ(ld32(mbr + 446 + 12), 524288u);
  EXPECT_EQ(ld32(mbr + 462 + 8), 2048u + 524288u);
  // The second partition starts right after the first and runs to the end: 1000000 - 2048 - 524288
  // = 473664 sectors.
  EXPECT_EQ(ld32(mbr + 462 + 12), 1000000u - 2048u - 524288u);  // the rest of the card
  EXPECT_EQ(mbr[478 + 4], 0);
  ASSERT_EQ(f_mkfs("0:/", FM_EXFAT, 0, work, 512), FR_OK);
  ASSERT_EQ(f_mkfs("1:/", FM_ANY, 0, work, 512), FR_OK);
  FATFS* fs;
  DWORD nfree;
  ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
  EXPECT_EQ(fs->fs_type, FS_EXFAT);
  EXPECT_EQ(fs->volbase, 2048u);
  ASSERT_EQ(f_getfree("1:", &nfree, &fs), FR_OK);
  EXPECT_EQ(fs->fs_type, FS_FAT16);  // FM_ANY picks FAT12/16 below 512 MiB
  EXPECT_EQ(mbr[462 + 4], 0x06);     // and records it in the partition table
  // Each volume keeps its files apart.
  ASSERT_EQ(put("0:/x", pattern(100, 1)), FR_OK);
  ASSERT_EQ(put("1:/x", pattern(100, 2)), FR_OK);
  std::vector<unsigned char> got;
  ASSERT_EQ(get("0:/x", &got), FR_OK);
  EXPECT_TRUE(got == pattern(100, 1));
}

TEST(FatPartitions, MkfsAnyPicksByVolumeSize) {
  struct Case {
    unsigned long long bytes;
    BYTE type;
  };
  // 1 MiB, 64 MiB and 600 MiB must come out as FAT12, FAT16 and FAT32 under FM_ANY.
  for (const Case& c : {Case{1 << 20, FS_FAT12}, Case{64 << 20, FS_FAT16}, Case{600ull << 20, FS_FAT32}}) {
    MemVolume vol(c.bytes, FM_ANY | FM_SFD);
    FATFS* fs;
    DWORD nfree;
    ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
    EXPECT_EQ(fs->fs_type, c.type) << c.bytes;
  }
}

TEST(FatPartitions, UnmountedAndUnreadyVolumes) {
  MemVolume vol(4 << 20, 0);
  FIL f;
  // With no format option the image holds no volume, so mounting refuses it.
  EXPECT_EQ(f_open(&f, "0:/x", FA_READ), FR_NO_FILESYSTEM);
  f_mount(nullptr, "0:", 0);
  // An empty slot makes mount_volume return FR_NOT_ENABLED.
  EXPECT_EQ(f_open(&f, "0:/x", FA_READ), FR_NOT_ENABLED);
}

}  // namespace

namespace {

// A folder made on a full exFAT volume takes the last cluster, then cannot register its entries
// (the parent folder would have to grow): the new cluster must go back to the free space, on the
// bitmap as well, so that a fresh mount counts it free again.
TEST(FatMkdir, FailedMkdirGivesItsClusterBack) {
  MemVolume vol(16 << 20, FM_EXFAT | FM_SFD);
  ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
  DWORD nfree;
  FATFS* fs;
  ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
  const UINT cluster = fs->csize * 512u;
  // Entry sets of three entries (file, stream, one name) fill the folder's first cluster but two.
  const UINT sets = (cluster / 32 - 2) / 3;
  for (UINT i = 0; i < sets; i++) ASSERT_EQ(put(("0:/d/f" + std::to_string(100 + i)).c_str(), {}), FR_OK);
  ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
  ASSERT_EQ(put("0:/filler", std::vector<unsigned char>((size_t)(nfree - 1) * cluster, 0x5A)), FR_OK);
  ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
  ASSERT_EQ(nfree, 1u);

  // The new folder takes the last cluster, and its entry set cannot be placed because the parent
  // cannot grow.
  EXPECT_EQ(f_mkdir("0:/d/new"), FR_DENIED);
  ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
  // f_mkdir's clean-up returned the cluster, so the cached count is back to 1.
  EXPECT_EQ(nfree, 1u);
  // A new mount, so the next count comes from the volume rather than from the cached free_clst.
  vol.remount(vol.size());
  ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
  EXPECT_EQ(nfree, 1u) << "the allocation bitmap still holds the cluster";
  FILINFO fi;
  EXPECT_EQ(f_stat("0:/d/new", &fi), FR_NO_FILE);
  // The cluster is usable again.
  EXPECT_EQ(f_mkdir("0:/new"), FR_OK);
}

}  // namespace
