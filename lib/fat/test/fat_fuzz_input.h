// The input form of the FAT fuzz target, shared by the target and the program that makes its seeds.
//
// Random bytes almost never form a boot sector that mounts, so an input is a small drive given as
// its non-zero sectors: byte 0 picks the drive (its size, and whether it carries a partition table
// whose first two partitions are mounted), then records of a 32-bit little-endian sector number and
// 512 bytes of sector content follow. The seeds are real volumes in this form, so the fuzzer mutates
// boot sectors, FATs, directories, entry sets and bitmaps while the input stays a few kilobytes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace fat_fuzz {

constexpr size_t kSector = 512;
constexpr size_t kRecord = 4 + kSector;
// Bit 7 of the first byte: the drive has an MBR; volume 0 is partition 1, volume 1 partition 2.
constexpr uint8_t kPartitioned = 0x80;

// Drive sizes by the low three bits of the first byte: FAT12 and small exFAT, FAT16, the smallest
// FAT32 with one-sector clusters, and the room for a partitioned pair.
constexpr size_t kDriveBytes[8] = {256u << 10, 1u << 20, 2u << 20, 4u << 20,
                                   8u << 20,   16u << 20, 36u << 20, 512u << 10};

inline size_t drive_bytes(uint8_t head) { return kDriveBytes[head & 7]; }

// Writes the records of INPUT (after its first byte) over DRIVE, a zeroed drive of BYTES bytes.
// A sector number past the end wraps; a short last record fills the start of its sector.
inline void apply(const uint8_t* input, size_t size, uint8_t* drive, size_t bytes) {
  const size_t sectors = bytes / kSector;
  for (size_t at = 1; at + 4 < size; at += kRecord) {
    uint32_t sector = (uint32_t)input[at] | (uint32_t)input[at + 1] << 8 | (uint32_t)input[at + 2] << 16 |
                      (uint32_t)input[at + 3] << 24;
    size_t len = size - (at + 4) < kSector ? size - (at + 4) : kSector;
    memcpy(drive + (sector % sectors) * kSector, input + at + 4, len);
  }
}

// The input that describes DRIVE (BYTES bytes, a size of the table) with header byte HEAD.
inline std::vector<uint8_t> encode(uint8_t head, const uint8_t* drive, size_t bytes) {
  std::vector<uint8_t> out{head};
  static const uint8_t zero[kSector] = {};
  for (size_t s = 0; s < bytes / kSector; s++) {
    const uint8_t* sector = drive + s * kSector;
    if (memcmp(sector, zero, kSector) == 0) continue;
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(s >> (8 * i)));
    out.insert(out.end(), sector, sector + kSector);
  }
  return out;
}

}  // namespace fat_fuzz
