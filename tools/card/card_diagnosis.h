// Why the device would refuse a volume of a card: read from the partition table and the volume's boot
// sector, in the device's own terms, so that a person can mend the card. Pure functions over sectors.
#pragma once

#include <cstdint>
#include <string>

namespace card {

// The device refuses a backup volume with more space than this (it tells an older, larger first
// partition apart).
constexpr uint64_t kBackupMaxBytes = 0x200FFFFF;

struct PartitionEntry {
  uint64_t first_sector = 0;
  uint64_t sectors = 0;
};

// Partition NUMBER (1 to 4) of the MBR sector MBR; empty when the table or the entry is missing,
// with REASON saying which.
bool partition_entry(const uint8_t mbr[512], int number, PartitionEntry& entry, std::string& reason);

enum class Refusal {
  None,
  NoVolume,             // no partition, no boot sector, no FAT or exFAT file system
  Unreadable,           // damaged geometry, sector size, cluster count against the header
  LargerThanPartition,  // writing to it would reach past its partition
  BackupTooBig,         // a file system FatFs reads, but the device refuses as an older layout
};

struct Verdict {
  Refusal refusal = Refusal::None;
  std::string reason;  // in the device's terms; empty when taken
};

// What the device makes of the volume whose first sector is BOOT, in a partition of PARTITION_SECTORS
// sectors. BACKUP applies the backup volume's size limit.
Verdict volume_verdict(const uint8_t boot[512], uint64_t partition_sectors, bool backup);

// How to make a card the device takes.
extern const char kCardAdvice[];

}  // namespace card
