// velmora-card end to end: the images it makes and edits must satisfy fsck.exfat on both
// partitions, carry the device's layout and labels, and hold exactly what was put there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fat_test_util.h"
#include "ff.h"

using namespace fat_test;

namespace {

// Partition 1 starts at sector 2048, which is 1 MiB, and runs 0x80000 sectors (524288 × 512 bytes
// = 256 MiB). Partition 2 starts right after it, at sector 526336, which is byte 269484032.
const unsigned long long kP1Start = 2048ull * 512, kP1Len = 0x80000ull * 512;
const unsigned long long kP2Start = (2048ull + 0x80000) * 512;

// Without VELMORA_BINARY_DIR, the path is resolved against "../../" from the current working
// directory, so the test must then run from a folder two levels below the build root.
std::string tool() {
  const char* bin = getenv("VELMORA_BINARY_DIR");
  return std::string(bin ? bin : "../../") + "/tools/card/velmora-card";
}

// Only the tool path is quoted here. Callers must put single quotes around their own arguments
// that hold spaces or non-ASCII characters, as the tests below do.
int card(const std::string& args, std::string* out = nullptr) { return run("'" + tool() + "' " + args, out); }

// A failed stat gives 0, so a missing image reads as an empty one rather than stopping the test.
unsigned long long file_size(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (unsigned long long)st.st_size : 0;
}

// fsck.exfat -n on both partitions, each copied out without its holes.
void expect_fsck_clean(const std::string& img, const std::string& when) {
  std::string dir = scratch_dir();
  const unsigned long long starts[2] = {kP1Start, kP2Start};
  // Partition 2's length is whatever lies after kP2Start. For a 1 GiB image that is 1073741824 −
  // 269484032 = 804257792 bytes.
  const unsigned long long lens[2] = {kP1Len, file_size(img) - kP2Start};
  for (int i = 0; i < 2; i++) {
    std::string part = dir + "/p" + std::to_string(i + 1);
    extract_range(img, starts[i], lens[i], part);
    std::string out;
    EXPECT_EQ(run("fsck.exfat -n '" + part + "'", &out), 0) << when << ", partition " << i + 1 << ":\n" << out;
    // Only partition 1's label is read back here. The `info` output in the create test covers the
    // /ext label.
    if (i == 0) {
      EXPECT_EQ(run("exfatlabel '" + part + "'", &out), 0);
      EXPECT_NE(out.find("Velmora SD"), std::string::npos) << out;
    }
    // Each extracted copy is removed before the next one is made, so at most one partition copy
    // sits in scratch space at a time.
    unlink(part.c_str());
  }
}

// Each test gets its own scratch folder, with the image path card.img inside it.
class CardToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir();
    img_ = dir_ + "/card.img";
  }
  std::string dir_, img_;
};

TEST_F(CardToolTest, CreateLaysOutTheDeviceCard) {
  std::string out;
  ASSERT_EQ(card("create '" + img_ + "' --size 1G", &out), 0) << out;
  EXPECT_EQ(file_size(img_), 1ull << 30);
  struct stat st;
  ASSERT_EQ(stat(img_.c_str(), &st), 0);
  // st_blocks counts 512-byte units. Less than 8 MiB allocated for a 1 GiB file shows that create
  // writes only the metadata and leaves the rest as holes.
  EXPECT_LT((unsigned long long)st.st_blocks * 512, 8ull << 20) << "image is not sparse";
  // The partition table: partition 1 of 0x80000 sectors at 1 MiB, partition 2 the rest, exFAT type.
  std::vector<unsigned char> mbr(512);
  {
    std::ifstream f(img_, std::ios::binary);
    f.read((char*)mbr.data(), 512);
  }
  // Reads a little-endian 32-bit value at offset o. The top byte is cast to unsigned before the
  // 24-bit shift so that it cannot land in an int's sign bit.
  auto ld32 = [&](size_t o) { return mbr[o] | mbr[o + 1] << 8 | mbr[o + 2] << 16 | (unsigned)mbr[o + 3] << 24; };
  // 0x55 0xAA closes the MBR. Partition entries are 16 bytes each from offset 446, with the type
  // at +4, the start sector at +8 and the sector count at +12.
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
  EXPECT_EQ(mbr[446 + 4], 0x07);
  EXPECT_EQ(ld32(446 + 8), 2048u);
  EXPECT_EQ(ld32(446 + 12), 0x80000u);
  EXPECT_EQ(mbr[462 + 4], 0x07);
  EXPECT_EQ(ld32(462 + 8), 2048u + 0x80000u);
  // A 1 GiB card has 2^21 sectors, so partition 2 gets 2097152 − 2048 − 524288 = 1570816 sectors.
  EXPECT_EQ(ld32(462 + 12), (1u << 21) - 2048u - 0x80000u);
  // A zero type in entry 3 means that entry is unused, so the card has exactly two partitions.
  EXPECT_EQ(mbr[478 + 4], 0);
  expect_fsck_clean(img_, "after create");
  ASSERT_EQ(card("info '" + img_ + "'", &out), 0);
  EXPECT_NE(out.find("/bkp: exFAT, label \"Velmora SD\""), std::string::npos) << out;
  EXPECT_NE(out.find("/ext: exFAT, label \"Velmora SD\""), std::string::npos) << out;
  // The service refuses a backup partition with more than 0x200FFFFF bytes of space.
  {
    Attached a(img_, 1, 2);
    DWORD nfree;
    FATFS* fs;
    ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
    // FatFs numbers clusters from 2, so n_fatent − 2 is the cluster count. Multiplying by sectors
    // per cluster and by 512 gives the usable bytes on drive 0:, the backup volume.
    EXPECT_LE((unsigned long long)(fs->n_fatent - 2) * fs->csize * 512, 0x200FFFFFull);
  }
}

TEST_F(CardToolTest, CommandsEditTheCardAndKeepItClean) {
  ASSERT_EQ(card("create '" + img_ + "' --size 300M"), 0);
  std::string out;
  std::vector<unsigned char> big = pattern(3 << 20, 1), small = pattern(777, 2);
  write_file(dir_ + "/big.bin", big);
  write_file(dir_ + "/small.txt", small);
  // The 200-character name plus ".bin" spans many exFAT name entries. The updater folder does not
  // exist yet, so the put also has to create the missing parents.
  const std::string long_name(200, 'n');
  ASSERT_EQ(card("put '" + img_ + "' '" + dir_ + "/big.bin' '/ext/apps_assets/updater/" + long_name + ".bin'", &out), 0) << out;
  // A destination ending in "/" keeps the source's file name, as the later `ls` expecting
  // small.txt shows.
  ASSERT_EQ(card("put '" + img_ + "' '" + dir_ + "/small.txt' /ext/apps_assets/", &out), 0) << out;
  ASSERT_EQ(card("put '" + img_ + "' '" + dir_ + "/small.txt' /bkp/keep.txt", &out), 0) << out;
  // The path mixes a non-ASCII letter and spaces with nested new folders. The repeat on the next
  // line shows that mkdir on an existing path still exits 0.
  ASSERT_EQ(card("mkdir '" + img_ + "' '/ext/Ü folder/with spaces/x'", &out), 0) << out;
  ASSERT_EQ(card("mkdir '" + img_ + "' '/ext/Ü folder/with spaces/x'", &out), 0) << out;  // exists: fine
  ASSERT_EQ(card("get '" + img_ + "' '/ext/apps_assets/updater/" + long_name + ".bin' '" + dir_ + "/back.bin'", &out), 0) << out;
  EXPECT_TRUE(read_file(dir_ + "/back.bin") == big);
  ASSERT_EQ(card("cat '" + img_ + "' /bkp/keep.txt", &out), 0);
  EXPECT_EQ(out, std::string(small.begin(), small.end()));
  ASSERT_EQ(card("ls '" + img_ + "' /ext/apps_assets", &out), 0);
  // Sizes are right-aligned in 12 columns. Folders show "-" for size and end with a slash.
  EXPECT_EQ(out, "         777  small.txt\n           -  updater/\n");
  expect_fsck_clean(img_, "after put/mkdir");

  // Overwrite with something shorter, truncate, then delete files and folders.
  ASSERT_EQ(card("put '" + img_ + "' '" + dir_ + "/small.txt' '/ext/apps_assets/updater/" + long_name + ".bin'"), 0);
  {
    // The truncation goes through FatFs on drive 1:, which is /ext, rather than through the tool.
    // The scope ends so the volume is released before the tool reopens the image.
    Attached a(img_, 1, 2);
    FIL f;
    ASSERT_EQ(f_open(&f, "1:/apps_assets/small.txt", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 10), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  ASSERT_EQ(card("ls '" + img_ + "' /ext/apps_assets/small.txt", &out), 0);
  EXPECT_EQ(out, "          10  small.txt\n");
  // Removing a non-empty folder without -r fails with exit 1 and one line of output. The -r form
  // on the next command removes the whole tree.
  ASSERT_EQ(card("rm '" + img_ + "' '/ext/Ü folder'", &out), 1);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  ASSERT_EQ(card("rm '" + img_ + "' '/ext/Ü folder' -r", &out), 0) << out;
  ASSERT_EQ(card("rm '" + img_ + "' /ext/apps_assets/small.txt", &out), 0) << out;
  ASSERT_EQ(card("ls '" + img_ + "' /ext", &out), 0);
  // After these removals /ext holds only apps_assets, which still contains the updater folder.
  EXPECT_EQ(out, "           -  apps_assets/\n");
  expect_fsck_clean(img_, "after overwrite/truncate/rm");
}

// A thousand long-named entries make the folder span many clusters. Every seventh file gets 5000
// bytes rather than 10, so file sizes vary across the folder.
TEST_F(CardToolTest, ThousandEntryFolder) {
  ASSERT_EQ(card("create '" + img_ + "' --size 300M"), 0);
  {
    Attached a(img_, 1, 2);
    ASSERT_EQ(f_mkdir("1:/many"), FR_OK);
    for (int i = 0; i < 1000; i++) {
      std::string p = "1:/many/entry with a long name " + std::to_string(i) + ".txt";
      ASSERT_EQ(put(p.c_str(), pattern(i % 7 == 0 ? 5000 : 10, i)), FR_OK) << i;
    }
    // Deleting i = 0, 4, …, 996 removes 250 entries and leaves gaps in the folder, so 750 lines
    // are expected from `ls`.
    for (int i = 0; i < 1000; i += 4) {
      std::string p = "1:/many/entry with a long name " + std::to_string(i) + ".txt";
      ASSERT_EQ(f_unlink(p.c_str()), FR_OK) << i;
    }
  }
  std::string out;
  ASSERT_EQ(card("ls '" + img_ + "' /ext/many", &out), 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 750);
  expect_fsck_clean(img_, "after 1000 entries");
}

TEST_F(CardToolTest, FileOverFourGiB) {
  // An 8 GiB card leaves /ext enough room for a file past the 4 GiB mark that 32-bit sizes cannot
  // express.
  ASSERT_EQ(card("create '" + img_ + "' --size 8G"), 0);
  // kAt = 5368709120 + 12345 = 5368721225. Seeking there in write mode lengthens the file, and the
  // 1 MiB tail then ends it at kAt + 1048576.
  const unsigned long long kAt = (5ull << 30) + 12345;
  std::vector<unsigned char> tail = pattern(1 << 20, 7);
  {
    Attached a(img_, 1, 2);
    FIL f;
    ASSERT_EQ(f_open(&f, "1:/big.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_lseek(&f, kAt), FR_OK);
    UINT bw = 0;
    ASSERT_EQ(f_write(&f, tail.data(), (UINT)tail.size(), &bw), FR_OK);
    ASSERT_EQ(bw, tail.size());
    ASSERT_EQ(f_close(&f), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat("1:/big.bin", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, kAt + tail.size());
    ASSERT_EQ(f_open(&f, "1:/big.bin", FA_READ), FR_OK);
    // Reads 5000 bytes from 1000 bytes into the tail and compares them with the pattern that was
    // written, so data beyond 5 GiB is checked and not just the size.
    ASSERT_EQ(f_lseek(&f, kAt + 1000), FR_OK);
    std::vector<unsigned char> got(5000);
    UINT br = 0;
    ASSERT_EQ(f_read(&f, got.data(), 5000, &br), FR_OK);
    EXPECT_EQ(br, 5000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), tail.begin() + 1000));
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  expect_fsck_clean(img_, "after writing past 5 GiB");
  {
    Attached a(img_, 1, 2);
    FIL f;
    ASSERT_EQ(f_open(&f, "1:/big.bin", FA_WRITE | FA_READ), FR_OK);
    // Truncating to 4294967299 bytes leaves a size that still needs more than 32 bits, and the
    // freed cluster chain must stay consistent for fsck.
    ASSERT_EQ(f_lseek(&f, (4ull << 30) + 3), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  expect_fsck_clean(img_, "after truncating to just over 4 GiB");
  ASSERT_EQ(card("rm '" + img_ + "' /ext/big.bin"), 0);
  expect_fsck_clean(img_, "after removing it");
}

// Exit 2 is expected when the command line is empty, unknown or incomplete. Exit 1 is expected
// when it parses but the tool cannot carry it out. Each case must print exactly one line.
TEST(CardToolErrors, OneLineAndNonZeroExit) {
  struct Case {
    std::string args;
    int status;
  };
  std::string dir = scratch_dir();
  const Case cases[] = {
      {"", 2},
      {"frobnicate x", 2},
      {"ls", 2},
      {"create '" + dir + "/x.img'", 2},
      {"create '" + dir + "/x.img' --size 64M", 1},
      {"create '" + dir + "/x.img' --size 12Q", 1},
      {"info '" + dir + "/missing.img'", 1},
      {"ls /dev/null /ext", 1},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(card(c.args, &out), c.status) << c.args;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << ": " << out;
  }
  std::string out;
  EXPECT_EQ(card("--help", &out), 0);
  EXPECT_NE(out.find("create IMAGE --size SIZE"), std::string::npos);
  EXPECT_EQ(card("put --help", &out), 0);
  EXPECT_NE(out.find("Missing parent folders are created"), std::string::npos);
}

// Cards made with the usual Linux tools that the device refuses: the tool names the reason and how
// to make a card the device takes, in `info` and in any command that cannot mount the volume.
struct RefusedCase {
  const char* name;
  // The size passed to `create` before the setup command runs.
  std::string size;   // of the card made by `create` before SETUP
  std::string setup;  // shell command; IMG is the image
  const char* reason;
};

// Writes partition entries 1 and 2 of the image's MBR (start and length in sectors).
std::string mbr_entries(unsigned p1_start, unsigned p1_len, unsigned p2_start, unsigned p2_len) {
  // Emits four octal escapes, low byte first. For example, 2048 = 0x800 becomes \000\010\000\000.
  auto le32 = [](unsigned v) {
    char octal[64];  // POSIX printf (the shell's) knows octal escapes only
    snprintf(octal, sizeof octal, "\\%03o\\%03o\\%03o\\%03o", v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24);
    return std::string(octal);
  };
  // Offset 454 is 446 + 8, the start field of entry 1, and 470 is entry 2's start field. Each
  // printf writes the start and then the length, 8 bytes in all, and notrunc keeps the image size
  // unchanged.
  return "printf '" + le32(p1_start) + le32(p1_len) + "' | dd of=IMG bs=1 seek=454 conv=notrunc status=none && " +
         "printf '" + le32(p2_start) + le32(p2_len) + "' | dd of=IMG bs=1 seek=470 conv=notrunc status=none";
}

class CardToolRefused : public CardToolTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CardToolRefused, InfoAndCommandsNameTheReasonAndTheRemedy) {
  const RefusedCase& c = GetParam();
  std::string out;
  ASSERT_EQ(card("create '" + img_ + "' --size " + c.size, &out), 0) << out;
  std::string setup = c.setup;
  // Replaces every IMG with the quoted image path. The search restarts from the beginning after
  // each replacement.
  for (size_t at; (at = setup.find("IMG")) != std::string::npos;) setup.replace(at, 3, "'" + img_ + "'");
  ASSERT_EQ(run(setup, &out), 0) << setup << "\n" << out;

  // `info` still exits 0 on a refused card, because reporting the reason is its result.
  ASSERT_EQ(card("info '" + img_ + "'", &out), 0) << out;
  EXPECT_NE(out.find(std::string("/bkp")), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("refused by the device: ") + c.reason), std::string::npos) << out;
  EXPECT_NE(out.find("/ext is not mounted by the device either"), std::string::npos) << out;
  EXPECT_NE(out.find("velmora-card create IMAGE --size SIZE"), std::string::npos) << out;
  EXPECT_NE(out.find("mkfs.fat -F 32 -s 1"), std::string::npos) << out;

  // A command on a volume the tool cannot mount (or must not write) fails with one line saying why.
  ASSERT_EQ(card("put '" + img_ + "' /etc/hostname /bkp/x", &out), 1) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find(c.reason), std::string::npos) << out;
  EXPECT_NE(out.find("velmora-card create"), std::string::npos) << out;
}

// mkfs.fat's --offset is in sectors and its trailing count is in 1 KiB blocks. So 262144 fills the
// 256 MiB partition, 300000 overruns it, and the dd case zeroes the partition's first sector.
INSTANTIATE_TEST_SUITE_P(
    MadeByMkfsFat, CardToolRefused,
    ::testing::Values(
        RefusedCase{"Fat32OverTooFewClusters", "1G", "mkfs.fat -F 32 --offset 2048 IMG 262144",
                    "a FAT32 header over 65403 clusters"},
        RefusedCase{"VolumeLargerThanItsPartition", "1G", "mkfs.fat -F 32 -s 1 --offset 2048 IMG 300000",
                    "a volume of 599949 sectors, larger than its partition of 524288 sectors"},
        RefusedCase{"NoBootSector", "1G", "dd if=/dev/zero of=IMG bs=512 seek=2048 count=1 conv=notrunc status=none",
                    "no boot sector"}),
    [](const auto& info) { return std::string(info.param.name); });

// An older layout: a first partition of 600 MiB formatted FAT32 mounts in FatFs, but the device
// takes at most 513 MiB of backup space and then mounts neither volume.
TEST_F(CardToolTest, BackupPartitionAboveTheDeviceLimitIsNamedInInfo) {
  std::string out;
  ASSERT_EQ(card("create '" + img_ + "' --size 2G", &out), 0) << out;
  // p1 = 600 << 11 = 1228800 sectors (600 MiB). Partition 2 starts at sector 1230848, and total =
  // 4194304 sectors is the whole 2 GiB image.
  const unsigned p1 = 600u << 11, p2 = 2048 + p1, total = 2u << 21;
  std::string setup =
      mbr_entries(2048, p1, p2, total - p2) + " && mkfs.fat -F 32 -s 8 --offset 2048 IMG " + std::to_string(p1 / 2);
  for (size_t at; (at = setup.find("IMG")) != std::string::npos;) setup.replace(at, 3, "'" + img_ + "'");
  ASSERT_EQ(run(setup, &out), 0) << out;
  ASSERT_EQ(card("info '" + img_ + "'", &out), 0) << out;
  EXPECT_NE(out.find("/bkp: FAT32"), std::string::npos) << out;
  EXPECT_NE(out.find("refused by the device: a backup volume of 598 MiB"), std::string::npos) << out;
  EXPECT_NE(out.find("To mend: make a card the device takes"), std::string::npos) << out;
}

// The remedy the tool names works: FAT32 with 512-byte clusters on the backup partition is taken.
TEST_F(CardToolTest, Fat32WithEnoughClustersOnTheBackupPartitionIsTaken) {
  std::string out;
  ASSERT_EQ(card("create '" + img_ + "' --size 1G", &out), 0) << out;
  // -s 1 gives one sector per cluster over the whole 262144 KiB partition. This is the remedy text
  // the refused cases expect.
  ASSERT_EQ(run("mkfs.fat -F 32 -s 1 --offset 2048 '" + img_ + "' 262144", &out), 0) << out;
  ASSERT_EQ(card("info '" + img_ + "'", &out), 0) << out;
  EXPECT_NE(out.find("/bkp: FAT32"), std::string::npos) << out;
  EXPECT_EQ(out.find("refused"), std::string::npos) << out;
  EXPECT_EQ(out.find("To mend"), std::string::npos) << out;
  ASSERT_EQ(card("put '" + img_ + "' /etc/hostname /bkp/x", &out), 0) << out;
  std::string part = dir_ + "/p1";
  // The FAT32 volume is checked with fsck.fat, since expect_fsck_clean runs the exFAT checker.
  extract_range(img_, kP1Start, kP1Len, part);
  EXPECT_EQ(run("fsck.fat -n '" + part + "'", &out), 0) << out;
}

}  // namespace
