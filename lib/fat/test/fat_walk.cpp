/*
 * Reads every reachable part of a mounted volume and keeps only the first failure. f_getfree
 * forces the mount and the label is read, then walk_dir stats each entry. It recurses into
 * directories up to depth 8 and reads each file for at most 64 blocks of 8 KiB, plus its last byte
 * through a seek. entries is counted across all directories, so the whole walk stops once limit
 * entries are passed.
 */
#include "fat_walk.h"

#include <string.h>

#include <string>

namespace fat_test {
namespace {

void note(WalkResult* w, FRESULT r) {
  if (r != FR_OK && w->first_error == FR_OK) w->first_error = r;
}

void walk_dir(const std::string& path, int depth, int limit, WalkResult* w) {
  DIR dir;
  FRESULT r = f_opendir(&dir, path.c_str());
  note(w, r);
  if (r != FR_OK) return;
  for (;;) {
    static FILINFO fi;
    r = f_readdir(&dir, &fi);
    note(w, r);
    if (r != FR_OK || !fi.fname[0] || ++w->entries > limit) break;
    std::string child = path + "/" + fi.fname;
    FILINFO st;
    note(w, f_stat(child.c_str(), &st));
    if (fi.fattrib & AM_DIR) {
      if (depth < 8) walk_dir(child, depth + 1, limit, w);
      continue;
    }
    FIL f;
    r = f_open(&f, child.c_str(), FA_READ);
    note(w, r);
    if (r != FR_OK) continue;
    static unsigned char buf[8192];
    for (int i = 0; i < 64; i++) {
      UINT br = 0;
      r = f_read(&f, buf, sizeof buf, &br);
      note(w, r);
      w->bytes += br;
      if (r != FR_OK || br < sizeof buf) break;
    }
    if (f_size(&f) > 1) {
      note(w, f_lseek(&f, f_size(&f) - 1));
      UINT br = 0;
      note(w, f_read(&f, buf, 1, &br));
    }
    note(w, f_close(&f));
  }
  f_closedir(&dir);
}

}  // namespace

WalkResult walk_volume(const char* volume, int limit) {
  WalkResult w;
  DWORD nfree;
  FATFS* fs;
  FRESULT r = f_getfree(volume, &nfree, &fs);
  note(&w, r);
  if (r != FR_OK) return w;
  char label[40];
  DWORD vsn;
  note(&w, f_getlabel(volume, label, &vsn));
  walk_dir(volume, 0, limit, &w);
  return w;
}

}  // namespace fat_test
