/*
 * Judges a card the way the device would and returns a Verdict: a Refusal kind plus a reason a
 * person can act on. volume_verdict sorts a boot sector into exFAT, FAT or neither and hands it to
 * exfat_verdict or fat_verdict. Those read little-endian fields at fixed offsets, check the sector
 * size and geometry, compare the volume's sector count with its partition, and last apply
 * backup_space's size limit. partition_entry, separately, reads one of the four MBR entries once
 * it has ruled out a missing signature and a volume spread over the whole card.
 */
#include "card_diagnosis.h"

#include <cstring>
#include <utility>

namespace card {
namespace {

// Little-endian loads; ld32 is built from two ld16 and ld64 from two ld32, so bytes 00 02 read as
// 512.
uint32_t ld16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t ld32(const uint8_t* p) { return ld16(p) | ld16(p + 2) << 16; }
uint64_t ld64(const uint8_t* p) { return (uint64_t)ld32(p) | (uint64_t)ld32(p + 4) << 32; }

// The 0x55AA signature sits in the last two bytes of a 512-byte sector.
bool signed_sector(const uint8_t* s) { return s[510] == 0x55 && s[511] == 0xAA; }

// A FAT volume's type is decided by its count of clusters alone, as in every FAT implementation.
constexpr uint32_t kFat32MinClusters = 65525;

Verdict unreadable(std::string reason) { return {Refusal::Unreadable, std::move(reason)}; }

Verdict larger(uint64_t volume_sectors, uint64_t partition_sectors) {
  return {Refusal::LargerThanPartition, "a volume of " + std::to_string(volume_sectors) +
                                            " sectors, larger than its partition of " +
                                            std::to_string(partition_sectors) + " sectors"};
}

// A default Verdict, with Refusal::None and an empty reason, means the volume is taken. space >>
// 20 rounds down to whole MiB in the message.
Verdict backup_space(uint64_t space, bool backup) {
  if (!backup || space <= kBackupMaxBytes) return {};
  return {Refusal::BackupTooBig, "a backup volume of " + std::to_string(space >> 20) +
                                     " MiB: the device takes at most 513 MiB there and then mounts "
                                     "neither volume (a larger first partition is an older layout)"};
}

Verdict fat_verdict(const uint8_t* b, uint64_t partition_sectors, bool backup) {
  // Each field is read at its offset in the FAT boot sector. The 16-bit sector count at 19 and FAT
  // size at 22 are used when nonzero, else the 32-bit ones at 32 and 36. A zero 16-bit FAT size is
  // what marks a FAT32 header further down.
  uint32_t bytes_per_sector = ld16(b + 11);
  uint32_t per_cluster = b[13];
  uint32_t reserved = ld16(b + 14);
  uint32_t fats = b[16];
  uint32_t root_entries = ld16(b + 17);
  uint64_t total = ld16(b + 19) ? ld16(b + 19) : ld32(b + 32);
  uint32_t fat_size16 = ld16(b + 22);
  uint64_t fat_size = fat_size16 ? fat_size16 : ld32(b + 36);
  if (bytes_per_sector != 512) {
    return unreadable("a FAT boot sector for " + std::to_string(bytes_per_sector) +
                      "-byte sectors (the device reads 512-byte sectors)");
  }
  // The cluster size must be a nonzero power of two: x & (x - 1) is zero only for powers of two,
  // and 6 & 5 = 4 is rejected.
  if (per_cluster == 0 || (per_cluster & (per_cluster - 1)) || reserved == 0 || (fats != 1 && fats != 2) ||
      fat_size == 0 || total == 0) {
    return unreadable("a FAT boot sector with impossible geometry (damaged boot sector)");
  }
  // The system area is the reserved sectors, every FAT copy, and the root folder rounded up to
  // whole sectors. For example, 512 root entries * 32 bytes = 16384 bytes, which is 32 sectors.
  uint64_t system = reserved + fat_size * fats + (root_entries * 32 + 511) / 512;
  if (total < system) return unreadable("a FAT boot sector whose system area is larger than the volume (damaged boot sector)");
  // The check against total < system just above keeps this subtraction from wrapping. The cluster
  // count rounds down.
  uint64_t clusters = (total - system) / per_cluster;
  // The size check comes before the type checks, so a volume that is both too large and of the
  // wrong type is reported as LargerThanPartition.
  if (total > partition_sectors) return larger(total, partition_sectors);
  bool fat32_header = fat_size16 == 0;
  // The type comes from the cluster count, not the header. With 524288 sectors, 1056 system
  // sectors and 8 sectors per cluster, (524288 - 1056) / 8 = 65404 clusters. That is below 65525,
  // so a FAT32 header on it is refused.
  if (fat32_header && clusters < kFat32MinClusters) {
    return unreadable("a FAT32 header over " + std::to_string(clusters) +
                      " clusters: a volume with fewer than 65525 clusters is FAT12 or FAT16 by its count, so "
                      "the device (like FatFs) finds no valid volume");
  }
  if (!fat32_header && clusters >= kFat32MinClusters) {
    return unreadable("a FAT12/FAT16 header over " + std::to_string(clusters) +
                      " clusters: 65525 clusters or more make a volume FAT32 by its count, so the device finds "
                      "no valid volume");
  }
  if (!fat32_header && root_entries == 0) return unreadable("a FAT12/FAT16 header without a root folder (damaged boot sector)");
  // The space counted covers the data area only, clusters * sectors per cluster * 512 bytes; the
  // system area is left out.
  return backup_space(clusters * per_cluster * 512, backup);
}

// exFAT fields: the sector-size shift at 108, the cluster shift at 109, the volume length in
// sectors at 72 and the cluster count at 92.
Verdict exfat_verdict(const uint8_t* b, uint64_t partition_sectors, bool backup) {
  uint32_t sector_shift = b[108];
  uint32_t cluster_shift = b[109];
  uint64_t length = ld64(b + 72);
  uint32_t clusters = ld32(b + 92);
  if (sector_shift != 9) {
    // Masking with 63 keeps the shift within a 64-bit value, whatever byte the header holds.
    return unreadable("an exFAT boot sector for " + std::to_string(1ull << (sector_shift & 63)) +
                      "-byte sectors (the device reads 512-byte sectors)");
  }
  // 9 + 16 = 25 is the largest sum allowed, since 2^25 bytes is 32 MiB per cluster.
  if (sector_shift + cluster_shift > 25) return unreadable("an exFAT volume with clusters above 32 MiB (damaged boot sector)");
  if (length > partition_sectors) return larger(length, partition_sectors);
  // For example, 1000 clusters with cluster_shift 3 give 1000 << 12 = 4096000 bytes.
  return backup_space((uint64_t)clusters << (sector_shift + cluster_shift), backup);
}

}  // namespace

const char kCardAdvice[] =
    "make a card the device takes with 'velmora-card create IMAGE --size SIZE', or lay it out as the device "
    "does (partition 1 of 524288 sectors from sector 2048, partition 2 with the rest) and format each "
    "partition with mkfs.exfat, or with mkfs.fat so that a FAT32 volume has at least 65525 clusters "
    "(e.g. 'mkfs.fat -F 32 -s 1' on the 256 MiB backup partition)";

bool partition_entry(const uint8_t mbr[512], int number, PartitionEntry& entry, std::string& reason) {
  if (!signed_sector(mbr)) {
    reason = "no partition table (sector 0 has no 0x55AA signature)";
    return false;
  }
  // This test spots a whole-card volume in sector 0. It is either an exFAT boot sector, or a FAT
  // one: a 0xEB jump, 512-byte sectors, a nonzero cluster size, and "FAT" at offset 54 (FAT12/16
  // layout) or at 82 (FAT32 layout).
  if (memcmp(mbr + 3, "EXFAT   ", 8) == 0 || (mbr[0] == 0xEB && ld16(mbr + 11) == 512 && mbr[13] != 0 &&
                                               (memcmp(mbr + 54, "FAT", 3) == 0 || memcmp(mbr + 82, "FAT", 3) == 0))) {
    reason = "one volume over the whole card without a partition table (the device reads partitions 1 and 2)";
    return false;
  }
  // The entries are 16 bytes each from offset 446, so NUMBER must be 1 to 4; entry 2 starts at
  // 462. Byte 4 is the partition type, and zero marks an unused entry.
  const uint8_t* e = mbr + 446 + 16 * (number - 1);
  entry.first_sector = ld32(e + 8);
  entry.sectors = ld32(e + 12);
  if (e[4] == 0 || entry.first_sector == 0 || entry.sectors == 0) {
    reason = "no partition " + std::to_string(number) + " in the partition table";
    return false;
  }
  return true;
}

Verdict volume_verdict(const uint8_t boot[512], uint64_t partition_sectors, bool backup) {
  // The exFAT name alone picks the exFAT path, before the signature is looked at.
  if (memcmp(boot + 3, "EXFAT   ", 8) == 0) return exfat_verdict(boot, partition_sectors, backup);
  if (!signed_sector(boot)) {
    return {Refusal::NoVolume, "no boot sector (the partition's first sector has no 0x55AA signature)"};
  }
  // The accepted first bytes are the x86 jump and call opcodes a FAT boot sector begins with. A
  // zero sector size at offset 11 means no FAT parameters are present.
  bool jump = boot[0] == 0xEB || boot[0] == 0xE9 || boot[0] == 0xE8;
  if (!jump || ld16(boot + 11) == 0) return {Refusal::NoVolume, "a boot sector without a FAT or exFAT file system"};
  return fat_verdict(boot, partition_sectors, backup);
}

}  // namespace card
