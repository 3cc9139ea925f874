// What the device makes of boot sectors written by mkfs.exfat and mkfs.fat, in partitions of
// various sizes; and the partition table checks.
#include "card_diagnosis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fat_test_util.h"

namespace {

using Sector = std::vector<uint8_t>;

// The first sector of a volume that COMMAND (with IMG for the image) makes in an image of SIZE bytes.
Sector made_by(const std::string& command, unsigned long long size) {
  // Every call reuses the same image file name in the scratch folder.
  std::string img = fat_test::scratch_dir() + "/volume.img";
  fat_test::make_sparse(img, size);
  std::string full = command;
  // Only the first IMG is replaced. A command without IMG makes find return npos, and then replace
  // throws std::out_of_range.
  full.replace(full.find("IMG"), 3, "'" + img + "'");
  std::string out;
  EXPECT_EQ(fat_test::run(full, &out), 0) << full << "\n" << out;
  // The sector starts zero-filled, so a short or failed read leaves zeros, which volume_verdict
  // reports as having no boot sector.
  Sector s(512);
  std::ifstream(img, std::ios::binary).read(reinterpret_cast<char*>(s.data()), 512);
  return s;
}

struct VerdictCase {
  const char* name;
  const char* command;
  unsigned long long volume_bytes;
  uint64_t partition_sectors;
  bool backup;
  card::Refusal refusal;
  // This field is matched as a substring. An empty string is found at position 0 of any reason, so
  // it accepts the empty reason of a taken volume.
  const char* reason;  // a part of it
};

class CardVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(CardVerdict, BootSectorIsJudgedAsTheDeviceJudgesIt) {
  const VerdictCase& c = GetParam();
  Sector boot = made_by(c.command, c.volume_bytes);
  card::Verdict v = card::volume_verdict(boot.data(), c.partition_sectors, c.backup);
  EXPECT_EQ(v.refusal, c.refusal) << v.reason;
  EXPECT_NE(v.reason.find(c.reason), std::string::npos) << v.reason;
}

// kMiB is used both for image sizes and, through 2048 sectors per MiB, for partition sizes: 600 *
// 2048 sectors is a 600 MiB partition.
constexpr unsigned long long kMiB = 1 << 20;

// Each case's name field becomes its test name through the lambda at the end. 524288 sectors is
// the 256 MiB backup partition.
INSTANTIATE_TEST_SUITE_P(
    MadeByMkfs, CardVerdict,
    ::testing::Values(
        VerdictCase{"ExfatTaken", "mkfs.exfat IMG", 256 * kMiB, 524288, true, card::Refusal::None, ""},
        VerdictCase{"ExfatLargerThanItsPartition", "mkfs.exfat IMG", 300 * kMiB, 524288, false,
                    card::Refusal::LargerThanPartition, "larger than its partition of 524288 sectors"},
        VerdictCase{"ExfatBackupAboveTheLimit", "mkfs.exfat IMG", 600 * kMiB, 600 * 2048, true,
                    card::Refusal::BackupTooBig, "a backup volume of"},
        VerdictCase{"ExfatLargeMainVolumeTaken", "mkfs.exfat IMG", 600 * kMiB, 600 * 2048, false, card::Refusal::None,
                    ""},
        VerdictCase{"Fat16Taken", "mkfs.fat -F 16 IMG", 256 * kMiB, 524288, true, card::Refusal::None, ""},
        // What mkfs.fat -F 32 chooses for a 256 MiB partition: 4 KiB clusters.
        VerdictCase{"Fat32OverTooFewClusters", "mkfs.fat -F 32 -s 8 IMG", 256 * kMiB, 524288, true,
                    card::Refusal::Unreadable, "a FAT32 header over 65"},
        VerdictCase{"Fat32WithSmallClustersTaken", "mkfs.fat -F 32 -s 1 IMG", 256 * kMiB, 524288, true,
                    card::Refusal::None, ""},
        VerdictCase{"FatForLargerSectors", "mkfs.fat -F 32 -S 4096 IMG", 512 * kMiB, 1048576, false,
                    card::Refusal::Unreadable, "4096-byte sectors"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the three ways partition_entry refuses a sector: no signature, an unused entry, and one
// volume laid over the whole card.
TEST(CardPartitionTable, MissingTableEntryAndWholeCardVolumeAreNamed) {
  Sector mbr(512, 0);
  card::PartitionEntry entry;
  std::string reason;
  EXPECT_FALSE(card::partition_entry(mbr.data(), 1, entry, reason));
  EXPECT_NE(reason.find("no partition table"), std::string::npos) << reason;

  // With the signature added, the all-zero entry 2 has type byte 0, which yields the exact "no
  // partition 2" message.
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  EXPECT_FALSE(card::partition_entry(mbr.data(), 2, entry, reason));
  EXPECT_EQ(reason, "no partition 2 in the partition table");

  // A FAT32 volume made straight on the image has its boot sector in sector 0, with "FAT" at
  // offset 82, so it is read as a whole-card volume.
  Sector whole = made_by("mkfs.fat -F 32 -s 1 IMG", 256 * kMiB);
  EXPECT_FALSE(card::partition_entry(whole.data(), 1, entry, reason));
  EXPECT_NE(reason.find("without a partition table"), std::string::npos) << reason;
}

}  // namespace
