// Fuzz target fuzz_fat: a small drive in the form of fat_fuzz_input.h, mounted (both partitions of a
// partitioned drive), walked, then changed: a folder, a file that needs several clusters, a removal
// and a label. Every walk here is bounded (entries, reads per file), so a time-out is the library's
// own hang. Any crash, overrun or hang is a finding.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>

#include <vector>

#include "fat_fuzz_input.h"
#include "fat_image_disk.h"
#include "fat_test_util.h"
#include "fat_walk.h"
#include "ff.h"
#include "ff_gen_drv.h"

namespace {

// One zeroed drive per size, mapped once: after a run only the pages it touched are dropped, so a run
// costs what it reads and writes, not the drive's size.
uint8_t* drive_memory(uint8_t head) {
  static uint8_t* drives[8];
  uint8_t*& d = drives[head & 7];
  if (d == nullptr) {
    void* m = mmap(nullptr, fat_fuzz::drive_bytes(head), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) __builtin_trap();
    d = (uint8_t*)m;
  }
  return d;
}

void exercise(const char* volume) {
  fat_test::walk_volume(volume, 300);
  std::string root(volume);
  std::string dir = root + "/fz";
  std::string file = dir + "/A long file name for the fuzzer.bin";
  f_mkdir(dir.c_str());
  std::vector<unsigned char> data(3000, 0x5A);
  (void)fat_test::put(file.c_str(), data);
  std::vector<unsigned char> back;
  (void)fat_test::get(file.c_str(), &back);
  f_unlink(file.c_str());
  f_unlink(dir.c_str());
  (void)fat_test::put((root + "/short.txt").c_str(), std::vector<unsigned char>(100, 0x33));
  f_setlabel((root + "FUZZ").c_str());
  DWORD nfree;
  FATFS* fs;
  f_getfree(volume, &nfree, &fs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[4];
  static bool linked = false;
  if (!linked) {
    FATFS_LinkDriverEx(&fat_image_disk_driver, path, 0);
    linked = true;
  }
  if (size < 1) return 0;
  const uint8_t head = data[0];
  const size_t bytes = fat_fuzz::drive_bytes(head);
  uint8_t* drive = drive_memory(head);
  fat_fuzz::apply(data, size, drive, bytes);

  static FATFS fs[2];
  const bool partitioned = (head & fat_fuzz::kPartitioned) != 0;
  VolToPart[0] = {0, (BYTE)(partitioned ? 1 : 0)};
  VolToPart[1] = {0, 2};
  fat_image_disk_use_memory(0, drive, bytes, false);
  f_mount(&fs[0], "0:", 0);
  exercise("0:");
  if (partitioned) {
    f_mount(&fs[1], "1:", 0);
    exercise("1:");
    f_mount(nullptr, "1:", 0);
  }
  f_mount(nullptr, "0:", 0);
  fat_image_disk_close(0);
  madvise(drive, bytes, MADV_DONTNEED);
  return 0;
}
