// Helpers shared by the lib/fat tests: scratch images, running the oracles, the volume table.
#pragma once

#include <string>
#include <vector>

#include "ff.h"

namespace fat_test {

// Runs a shell command; returns its exit status and puts stdout+stderr into *OUT when given.
int run(const std::string& cmd, std::string* out = nullptr);
// A fresh scratch directory for one test.
std::string scratch_dir();
// A sparse file of SIZE bytes.
void make_sparse(const std::string& path, unsigned long long size);
// Copies LEN bytes at OFFSET of SRC into a new sparse file DST, skipping holes.
void extract_range(const std::string& src, unsigned long long offset, unsigned long long len, const std::string& dst);
std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& data);
std::vector<unsigned char> pattern(size_t n, unsigned seed);

// Attaches IMAGE as drive 0 and maps volume 0 to PART0 and volume 1 to PART1; mounts both FATFS
// objects lazily. Detach before the image changes under the library.
class Attached {
 public:
  Attached(const std::string& image, BYTE part0 = 0, BYTE part1 = 0, bool read_only = false);
  ~Attached();
  FATFS fs[2];
};

// A memory-backed drive 0 (mapped lazily: only touched sectors cost), formatted with OPT when
// OPT is not 0; volumes 0 and 1 map to PART0 and PART1.
class MemVolume {
 public:
  MemVolume(size_t bytes, BYTE opt, BYTE part0 = 0, BYTE part1 = 0);
  ~MemVolume();
  MemVolume(const MemVolume&) = delete;
  MemVolume& operator=(const MemVolume&) = delete;
  unsigned char* data() { return data_; }
  // The volume object registered for volume VOL (0 or 1), e.g. to read why a mount refused it.
  const FATFS& fs(int vol) const { return fs_[vol]; }
  size_t size() const { return size_; }
  // Detaches and re-attaches the memory (as after a power cycle), optionally cut to SIZE bytes.
  void remount(size_t size);

 private:
  size_t size_;
  unsigned char* data_;
  FATFS fs_[2];
};

// Writes DATA to PATH through lib/fat (create or overwrite).
FRESULT put(const char* path, const std::vector<unsigned char>& data);
// Reads PATH through lib/fat.
FRESULT get(const char* path, std::vector<unsigned char>* data);

}  // namespace fat_test
