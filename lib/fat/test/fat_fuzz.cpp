// Fuzz target fuzz_fat: an arbitrary card image, mounted as both partitions and as a plain volume,
// then walked. Any crash, overrun or hang is a finding.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fat_image_disk.h"
#include "fat_test_util.h"
#include "fat_walk.h"
#include "ff.h"
#include "ff_gen_drv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[4];
  static bool linked = false;
  if (!linked) {
    FATFS_LinkDriverEx(&fat_image_disk_driver, path, 0);
    linked = true;
  }
  if (size > (8u << 20)) return 0;
  // Keep the input's sectors and leave room behind them so geometry fields can point further.
  std::vector<uint8_t> image(size + 64 * 1024, 0);
  memcpy(image.data(), data, size);
  static FATFS fs[2];
  const PARTITION layouts[2][2] = {{{0, 1}, {0, 2}}, {{0, 0}, {0, 0}}};
  for (const auto& layout : layouts) {
    fat_image_disk_use_memory(0, image.data(), image.size(), false);
    VolToPart[0] = layout[0];
    VolToPart[1] = layout[1];
    f_mount(&fs[0], "0:", 0);
    f_mount(&fs[1], "1:", 0);
    fat_test::walk_volume("0:", 500);
    fat_test::walk_volume("1:", 500);
    std::vector<unsigned char> small(3000, 0x5A);
    (void)fat_test::put("0:/fuzz.bin", small);
    f_mount(nullptr, "0:", 0);
    f_mount(nullptr, "1:", 0);
    fat_image_disk_close(0);
  }
  return 0;
}
