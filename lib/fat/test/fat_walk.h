// Mounts a volume and visits everything on it: the path the corruption tests and the fuzz target
// drive over damaged images. Bounded: at most LIMIT entries are visited.
#pragma once

#include "ff.h"

namespace fat_test {

struct WalkResult {
  FRESULT first_error = FR_OK;  // the first failure met (FR_OK when none)
  int entries = 0;
  unsigned long long bytes = 0;
};

WalkResult walk_volume(const char* volume, int limit = 4000);

}  // namespace fat_test
