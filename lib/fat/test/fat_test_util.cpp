/*
 * Shared plumbing for the lib/fat tests: a shell runner for the outside tools, scratch
 * directories, sparse images, hole-skipping range copies, reproducible byte patterns and
 * whole-file put and get through FatFs. Attached binds slot 0 of the image driver to a file and
 * MemVolume binds it to anonymous memory. Both rewrite VolToPart and register volumes 0 and 1
 * lazily, so they share one drive.
 */
#include "fat_test_util.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "fat_image_disk.h"

// FatFs reads this volume-to-partition table when it mounts. Both volumes start on physical drive
// 0, and Attached and MemVolume rewrite both rows before mounting.
PARTITION VolToPart[FF_VOLUMES] = {{0, 0}, {0, 0}};

namespace fat_test {

// Appending 2>&1 puts errors into *out too. The pipe is read to its end before pclose, so the
// child never blocks on a full pipe. Returns -1 when popen fails or the command did not exit
// normally.
int run(const std::string& cmd, std::string* out) {
  std::string full = cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string scratch_dir() {
  // The process id plus a call counter keep every returned path distinct. Any leftover directory
  // of that name is removed first.
  static std::atomic<int> counter{0};
  const char* base = getenv("TMPDIR");
  std::string dir = std::string(base ? base : "/tmp") + "/fat_test_" + std::to_string(getpid()) + "_" +
                    std::to_string(counter++);
  run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  return dir;
}

void make_sparse(const std::string& path, unsigned long long size) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  // ftruncate extends the file without writing, so it reads as zeros and takes no data blocks.
  // O_TRUNC first drops any earlier contents.
  if (fd < 0 || ftruncate(fd, (off_t)size) != 0) throw std::runtime_error("cannot make " + path);
  close(fd);
}

void extract_range(const std::string& src, unsigned long long offset, unsigned long long len, const std::string& dst) {
  int in = open(src.c_str(), O_RDONLY);
  int out = open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || ftruncate(out, (off_t)len) != 0) throw std::runtime_error("extract " + src);
  std::vector<char> buf(1 << 20);
  off_t pos = (off_t)offset, end = (off_t)(offset + len);
  // Copies only the data extents found with SEEK_DATA and SEEK_HOLE, shifted down by offset, so
  // source byte offset+4096 lands at 4096. Holes stay unwritten in the pre-sized output and read
  // as zeros. The loop ends when no data remains before end.
  while (pos < end) {
    off_t data = lseek(in, pos, SEEK_DATA);
    if (data < 0 || data >= end) break;
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole > end) hole = end;
    for (off_t p = data; p < hole;) {
      size_t n = (size_t)std::min<off_t>(hole - p, (off_t)buf.size());
      ssize_t r = pread(in, buf.data(), n, p);
      if (r <= 0) throw std::runtime_error("read " + src);
      if (pwrite(out, buf.data(), (size_t)r, p - (off_t)offset) != r) throw std::runtime_error("write " + dst);
      p += r;
    }
    pos = hole;
  }
  close(in);
  close(out);
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<unsigned char>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write((const char*)data.data(), (std::streamsize)data.size());
}

std::vector<unsigned char> pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  // A linear congruential sequence. The seed is multiplied in first, and each byte takes bits 16
  // to 23 of the state. The same n and seed always give the same bytes, so expected contents can
  // be rebuilt.
  unsigned x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345;
    v[i] = (unsigned char)(x >> 16);
  }
  return v;
}

namespace {
char g_drive_path[4];
bool g_linked = false;
}  // namespace

void link_once() {
  if (!g_linked) {
    FATFS_LinkDriverEx(&fat_image_disk_driver, g_drive_path, 0);
    g_linked = true;
  }
}

MemVolume::MemVolume(size_t bytes, BYTE opt, BYTE part0, BYTE part1) : size_(bytes) {
  // An anonymous private mapping is zero-filled, and with MAP_NORESERVE its pages get memory only
  // when first touched.
  data_ = (unsigned char*)mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                               -1, 0);
  if (data_ == MAP_FAILED) throw std::runtime_error("mmap");
  link_once();
  VolToPart[0] = {0, part0};
  VolToPart[1] = {0, part1};
  remount(bytes);
  if (opt) {
    BYTE work[512];
    if (f_mkfs("0:", opt, 0, work, sizeof work) != FR_OK) throw std::runtime_error("f_mkfs");
  }
}

void MemVolume::remount(size_t size) {
  fat_image_disk_use_memory(0, data_, size, false);
  f_mount(&fs_[0], "0:", 0);
  f_mount(&fs_[1], "1:", 0);
}

// Both volumes are unregistered before the drive is closed and the memory unmapped, so FatFs is
// left holding nothing that points into it.
MemVolume::~MemVolume() {
  f_mount(nullptr, "0:", 0);
  f_mount(nullptr, "1:", 0);
  fat_image_disk_close(0);
  munmap(data_, size_);
}

Attached::Attached(const std::string& image, BYTE part0, BYTE part1, bool read_only) {
  link_once();
  if (!fat_image_disk_open(0, image.c_str(), read_only)) throw std::runtime_error("cannot open " + image);
  VolToPart[0] = {0, part0};
  VolToPart[1] = {0, part1};
  f_mount(&fs[0], "0:", 0);
  f_mount(&fs[1], "1:", 0);
}

Attached::~Attached() {
  f_mount(nullptr, "0:", 0);
  f_mount(nullptr, "1:", 0);
  fat_image_disk_close(0);
}

FRESULT put(const char* path, const std::vector<unsigned char>& data) {
  FIL f;
  FRESULT r = f_open(&f, path, FA_WRITE | FA_CREATE_ALWAYS);
  if (r != FR_OK) return r;
  size_t done = 0;
  while (done < data.size()) {
    UINT chunk = (UINT)std::min<size_t>(data.size() - done, 100000), bw = 0;
    r = f_write(&f, data.data() + done, chunk, &bw);
    // A short write that still returns FR_OK, such as on a full volume, is reported as FR_DENIED.
    // The file is closed on either failure.
    if (r != FR_OK || bw != chunk) {
      f_close(&f);
      return r != FR_OK ? r : FR_DENIED;
    }
    done += bw;
  }
  return f_close(&f);
}

FRESULT get(const char* path, std::vector<unsigned char>* data) {
  FIL f;
  FRESULT r = f_open(&f, path, FA_READ);
  if (r != FR_OK) return r;
  data->assign((size_t)f_size(&f), 0);
  UINT br = 0;
  size_t done = 0;
  while (done < data->size()) {
    UINT chunk = (UINT)std::min<size_t>(data->size() - done, 77777);
    r = f_read(&f, data->data() + done, chunk, &br);
    if (r != FR_OK) break;
    if (br != chunk) {
      r = FR_INT_ERR;
      break;
    }
    done += br;
  }
  FRESULT c = f_close(&f);
  // The file is always closed first. A read error takes precedence over a close error.
  return r != FR_OK ? r : c;
}

}  // namespace fat_test
