// lib/fat against tools nobody here wrote: volumes made by mkfs.fat/mkfs.exfat (and by f_mkfs) are
// changed through lib/fat and must stay fsck-clean; mtools must read back exactly what was written
// and lib/fat must read what mtools wrote.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fat_test_util.h"
#include "ff.h"

using namespace fat_test;

namespace {

struct Format {
  const char* name;
  const char* mkfs;  // shell command with %s for the image, or null for f_mkfs
  BYTE opt;          // f_mkfs options when mkfs is null
  unsigned long long size;
  BYTE expect_type;
  bool mtools;       // FAT: check with mtools too
};

const Format kFormats[] = {
    {"mkfs_fat12", "mkfs.fat -F 12 -n TEST12 %s", 0, 4ull << 20, FS_FAT12, true},
    {"mkfs_fat16", "mkfs.fat -F 16 -n TEST16 %s", 0, 48ull << 20, FS_FAT16, true},
    {"mkfs_fat32", "mkfs.fat -F 32 -s 1 -n TEST32 %s", 0, 80ull << 20, FS_FAT32, true},
    {"mkfs_exfat", "mkfs.exfat -L TESTX %s", 0, 96ull << 20, FS_EXFAT, false},
    {"own_fat12", nullptr, FM_FAT | FM_SFD, 2ull << 20, FS_FAT12, true},
    {"own_fat16", nullptr, FM_FAT | FM_SFD, 40ull << 20, FS_FAT16, true},
    {"own_fat32", nullptr, FM_FAT32 | FM_SFD, 80ull << 20, FS_FAT32, true},
    {"own_exfat", nullptr, FM_EXFAT | FM_SFD, 72ull << 20, FS_EXFAT, false},
};

std::string fsck_cmd(BYTE type, const std::string& img) {
  return (type == FS_EXFAT ? "fsck.exfat -n '" : "fsck.fat -n '") + img + "'";
}

std::string make_volume(const Format& f) {
  std::string img = scratch_dir() + "/vol.img";
  make_sparse(img, f.size);
  if (f.mkfs) {
    char cmd[256];
    snprintf(cmd, sizeof cmd, f.mkfs, ("'" + img + "'").c_str());
    std::string out;
    EXPECT_EQ(run(cmd, &out), 0) << out;
  } else {
    Attached a(img);
    BYTE work[4096];
    EXPECT_EQ(f_mkfs("0:", f.opt, 0, work, sizeof work), FR_OK);
  }
  return img;
}

// Changes the volume in every way the device does and returns what it should now hold.
std::map<std::string, std::vector<unsigned char>> workload(const Format& f) {
  std::map<std::string, std::vector<unsigned char>> files;
  auto put_file = [&](const std::string& path, std::vector<unsigned char> data) {
    ASSERT_EQ(put(("0:" + path).c_str(), data), FR_OK) << path;
    files[path] = std::move(data);
  };
  const std::string long_name(180, 'L');
  EXPECT_EQ(f_mkdir("0:/apps_data"), FR_OK);
  EXPECT_EQ(f_mkdir("0:/apps_data/A rather long folder name"), FR_OK);
  EXPECT_EQ(f_mkdir("0:/apps_data/A rather long folder name/deeper"), FR_OK);
  EXPECT_EQ(f_mkdir("0:/gone"), FR_OK);
  EXPECT_EQ(f_mkdir("0:/apps_data"), FR_EXIST);
  put_file("/small.txt", {'h', 'i', '\n'});
  put_file("/README", pattern(5000, 1));
  put_file("/Mixed Case Name.json", pattern(70000, 2));
  put_file("/apps_data/A rather long folder name/deeper/" + long_name + ".bin", pattern(130000, 3));
  put_file("/apps_data/Ünïcödé näme.txt", pattern(1234, 4));
  put_file("/apps_data/config.json", pattern(600, 5));
  put_file("/gone/inner.dat", pattern(9000, 6));
  for (int i = 0; i < 40; i++) put_file("/apps_data/entry number " + std::to_string(i) + ".dat", pattern(100 + i * 37, 10 + i));
  // Overwrite: shorter, then longer.
  put_file("/Mixed Case Name.json", pattern(3000, 7));
  put_file("/README", pattern(40000, 8));
  // Truncate in the middle of a cluster chain.
  {
    FIL fp;
    EXPECT_EQ(f_open(&fp, "0:/apps_data/config.json", FA_READ | FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(&fp, 100), FR_OK);
    EXPECT_EQ(f_truncate(&fp), FR_OK);
    EXPECT_EQ(f_close(&fp), FR_OK);
    files["/apps_data/config.json"].resize(100);
  }
  // Delete files and a folder (the folder must be empty first).
  EXPECT_EQ(f_unlink("0:/gone"), FR_DENIED);
  EXPECT_EQ(f_unlink("0:/gone/inner.dat"), FR_OK);
  files.erase("/gone/inner.dat");
  EXPECT_EQ(f_unlink("0:/gone"), FR_OK);
  for (int i = 0; i < 40; i += 3) {
    std::string p = "/apps_data/entry number " + std::to_string(i) + ".dat";
    EXPECT_EQ(f_unlink(("0:" + p).c_str()), FR_OK);
    files.erase(p);
  }
  put_file("/apps_data/after delete.dat", pattern(20000, 9));
  (void)f;
  return files;
}

class FatOracleTest : public ::testing::TestWithParam<Format> {};

TEST_P(FatOracleTest, ChangesStayFsckCleanAndReadBack) {
  const Format& f = GetParam();
  std::string img = make_volume(f);
  std::map<std::string, std::vector<unsigned char>> files;
  {
    Attached a(img);
    DWORD nfree_before = 0;
    FATFS* fs = nullptr;
    ASSERT_EQ(f_getfree("0:", &nfree_before, &fs), FR_OK);
    EXPECT_EQ(fs->fs_type, f.expect_type);
    files = workload(f);
  }
  std::string out;
  EXPECT_EQ(run(fsck_cmd(f.expect_type, img), &out), 0) << out;

  // Read back after a fresh mount, and walk the tree.
  {
    Attached a(img);
    for (auto& [path, data] : files) {
      std::vector<unsigned char> got;
      ASSERT_EQ(get(("0:" + path).c_str(), &got), FR_OK) << path;
      EXPECT_TRUE(got == data) << path;
    }
    DIR dir;
    FILINFO fi;
    ASSERT_EQ(f_opendir(&dir, "0:/apps_data"), FR_OK);
    int n = 0;
    while (f_readdir(&dir, &fi) == FR_OK && fi.fname[0]) n++;
    EXPECT_EQ(n, 1 + 1 + 1 + 26 + 1);  // folder, unicode file, config, 26 entries left, after delete
    EXPECT_EQ(f_closedir(&dir), FR_OK);
    ASSERT_EQ(f_stat("0:/apps_data/ünïcödé NÄME.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "Ünïcödé näme.txt");
    EXPECT_EQ(fi.fsize, 1234u);
  }

  if (f.mtools) {
    // mtools reads what lib/fat wrote, byte for byte.
    std::string dir = scratch_dir();
    for (auto& [path, data] : files) {
      bool ascii = true;
      for (char c : path) ascii = ascii && (unsigned char)c < 0x80;
      if (!ascii) continue;
      std::string cmd = "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + img + "' '::" + path + "' '" + dir + "/out'";
      ASSERT_EQ(run(cmd, &out), 0) << cmd << "\n" << out;
      EXPECT_TRUE(read_file(dir + "/out") == data) << path;
      unlink((dir + "/out").c_str());
    }
    // lib/fat reads what mtools wrote.
    std::vector<unsigned char> local = pattern(123457, 99);
    write_file(dir + "/local.bin", local);
    ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mmd -i '" + img + "' '::/From mtools'", &out), 0) << out;
    ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" + dir + "/local.bin' '::/From mtools/A long mtools name.bin'", &out), 0) << out;
    Attached a(img);
    std::vector<unsigned char> got;
    ASSERT_EQ(get("0:/From mtools/A long mtools name.bin", &got), FR_OK);
    EXPECT_TRUE(got == local);
  }
}

// exFAT's largest clusters (32 MiB with 512-byte sectors) are legal, and fsck.exfat says so; the
// library counts sectors per cluster in 16 bits, so it must refuse such a volume at once.
TEST(FatOracleLimits, ExfatWith32MibClustersIsRefusedNotHung) {
  std::string img = scratch_dir() + "/huge_clusters.img";
  make_sparse(img, 512ull << 20);
  std::string out;
  ASSERT_EQ(run("mkfs.exfat -c 32M '" + img + "'", &out), 0) << out;
  ASSERT_EQ(run(fsck_cmd(FS_EXFAT, img), &out), 0) << out;
  Attached a(img);
  DWORD nfree;
  FATFS* fs;
  EXPECT_EQ(f_getfree("0:", &nfree, &fs), FR_NO_FILESYSTEM);
  EXPECT_EQ(a.fs[0].refusal, FREF_CLUSTER_TOO_LARGE);
  EXPECT_EQ(f_mkdir("0:/x"), FR_NO_FILESYSTEM);
}

INSTANTIATE_TEST_SUITE_P(Formats, FatOracleTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
