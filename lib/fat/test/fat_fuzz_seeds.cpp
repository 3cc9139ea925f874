// fat_fuzz_seeds OUTDIR: writes the seed corpus of fuzz_fat (the form of fat_fuzz_input.h): small
// FAT12, FAT16, FAT32 and exFAT volumes formatted by this library and by mkfs.fat / mkfs.exfat, and a
// partitioned drive with one of each kind, holding a few files, long names, sub-folders, a removed
// entry and, on exFAT, a file that had to leave its contiguous run for a FAT chain.
#include <stdio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fat_fuzz_input.h"
#include "fat_test_util.h"
#include "ff.h"

namespace {

using Bytes = std::vector<unsigned char>;

void check(FRESULT r, const std::string& what) {
  if (r != FR_OK) throw std::runtime_error(what + ": FRESULT " + std::to_string((int)r));
}

void put(const std::string& path, const Bytes& data) { check(fat_test::put(path.c_str(), data), path); }

void append(const std::string& path, const Bytes& data) {
  FIL f;
  check(f_open(&f, path.c_str(), FA_WRITE | FA_OPEN_APPEND), path);
  UINT bw = 0;
  check(f_write(&f, data.data(), (UINT)data.size(), &bw), path);
  check(f_close(&f), path);
  if (bw != data.size()) throw std::runtime_error(path + ": short write");
}

// The same small tree on every volume written through this library.
void populate(const std::string& vol) {
  check(f_mkdir((vol + "/docs").c_str()), "mkdir");
  check(f_mkdir((vol + "/docs/deeper").c_str()), "mkdir");
  put(vol + "/README.TXT", fat_test::pattern(100, 1));
  put(vol + "/A file with a rather long name.text", fat_test::pattern(1500, 2));
  put(vol + "/docs/deeper/Ünïcode naïve café.bin", fat_test::pattern(600, 3));
  put(vol + "/gone.txt", fat_test::pattern(40, 4));
  put(vol + "/docs/small.txt", fat_test::pattern(10, 5));
  // Growing the first file after the second took the clusters behind it breaks its run.
  append(vol + "/README.TXT", fat_test::pattern(1200, 6));
  check(f_unlink((vol + "/gone.txt").c_str()), "unlink");
  check(f_setlabel((vol + "SEEDVOL").c_str()), "label");
}

void save(const std::string& dir, const std::string& name, const Bytes& input) {
  fat_test::write_file(dir + "/" + name, input);
  printf("%s: %zu bytes\n", name.c_str(), input.size());
}

uint8_t head_for(size_t bytes) {
  for (uint8_t i = 0; i < 8; i++) {
    if (fat_fuzz::kDriveBytes[i] == bytes) return i;
  }
  throw std::runtime_error("drive size not in the table");
}

void own(const std::string& out, const std::string& name, size_t bytes, BYTE fmt, DWORD au) {
  fat_test::MemVolume vol(bytes, 0);
  MKFS_PARM parm = {(BYTE)(fmt | FM_SFD), 0, 0, 0, au};
  BYTE work[512];
  check(f_mkfs("0:", &parm, work, sizeof work), "f_mkfs " + name);
  populate("0:");
  f_mount(nullptr, "0:", 0);
  save(out, name, fat_fuzz::encode(head_for(bytes), vol.data(), vol.size()));
}

void own_partitioned(const std::string& out) {
  const size_t bytes = 16u << 20;
  fat_test::MemVolume vol(bytes, 0, 1, 2);
  BYTE work[512];
  const DWORD halves[4] = {50, 50, 0, 0};
  check(f_fdisk(0, halves, work), "f_fdisk");
  check(f_mkfs("0:", FM_FAT, 0, work, sizeof work), "f_mkfs part 1");
  check(f_mkfs("1:", FM_EXFAT, 0, work, sizeof work), "f_mkfs part 2");
  populate("0:");
  populate("1:");
  f_mount(nullptr, "0:", 0);
  f_mount(nullptr, "1:", 0);
  save(out, "own-partitioned-fat-exfat", fat_fuzz::encode(head_for(bytes) | fat_fuzz::kPartitioned, vol.data(), bytes));
}

void run_or_throw(const std::string& cmd) {
  std::string text;
  if (fat_test::run(cmd, &text) != 0) throw std::runtime_error(cmd + ": " + text);
}

// mkfs.fat formats and mtools fills: directory entries and long names as another writer lays them out.
void foreign_fat(const std::string& out, const std::string& tmp, const std::string& name, size_t bytes,
                 const std::string& mkfs_args) {
  std::string img = tmp + "/" + name + ".img";
  fat_test::make_sparse(img, bytes);
  run_or_throw("mkfs.fat " + mkfs_args + " -n SEEDVOL '" + img + "'");
  fat_test::write_file(tmp + "/a.bin", fat_test::pattern(1500, 7));
  fat_test::write_file(tmp + "/b.bin", fat_test::pattern(90, 8));
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  run_or_throw(m + "mmd -i '" + img + "' '::/From mtools' '::/From mtools/sub dir'");
  run_or_throw(m + "mcopy -i '" + img + "' '" + tmp + "/a.bin' '::/From mtools/A long mtools name.bin'");
  run_or_throw(m + "mcopy -i '" + img + "' '" + tmp + "/b.bin' '::/SHORT.TXT'");
  run_or_throw(m + "mcopy -i '" + img + "' '" + tmp + "/b.bin' '::/From mtools/sub dir/mixed Case.txt'");
  Bytes data = fat_test::read_file(img);
  save(out, name, fat_fuzz::encode(head_for(bytes), data.data(), data.size()));
}

// mkfs.exfat formats, this library fills (nothing else here writes exFAT).
void foreign_exfat(const std::string& out, const std::string& tmp, const std::string& name, size_t bytes) {
  std::string img = tmp + "/" + name + ".img";
  fat_test::make_sparse(img, bytes);
  run_or_throw("mkfs.exfat -c 4K '" + img + "'");
  {
    fat_test::Attached att(img);
    populate("0:");
  }
  Bytes data = fat_test::read_file(img);
  save(out, name, fat_fuzz::encode(head_for(bytes), data.data(), data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fat_fuzz_seeds OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  try {
    fat_test::run("mkdir -p '" + out + "'");
    own(out, "own-fat12", 256u << 10, FM_FAT, 0);
    own(out, "own-fat16", 4u << 20, FM_FAT, 512);
    own(out, "own-fat32", 36u << 20, FM_FAT32, 512);
    own(out, "own-exfat-1m", 1u << 20, FM_EXFAT, 512);
    own(out, "own-exfat-2m", 2u << 20, FM_EXFAT, 4096);
    own_partitioned(out);
    std::string tmp = fat_test::scratch_dir();
    foreign_fat(out, tmp, "mkfs-fat12", 256u << 10, "-F 12");
    foreign_fat(out, tmp, "mkfs-fat16", 4u << 20, "-F 16 -s 1");
    foreign_fat(out, tmp, "mkfs-fat32", 36u << 20, "-F 32 -s 1");
    foreign_exfat(out, tmp, "mkfs-exfat", 4u << 20);
    fat_test::run("rm -rf '" + tmp + "'");
  } catch (const std::exception& e) {
    fprintf(stderr, "fat_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
