/*
 * Serves FatFs sector requests for up to kFatImageDiskLuns media, each either an open host file or
 * a caller-owned memory buffer, with 512-byte sectors. The open, use_memory and close functions
 * fill a LUN's slot in g_media. The static functions behind fat_image_disk_driver read that slot
 * on every call, and a slot with neither a descriptor nor a buffer reports no disk. Per-LUN
 * counters tally the sectors moved, and a failure point makes every transfer reaching it fail.
 */
#include "fat_image_disk.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Medium {
  int fd = -1;
  uint8_t* mem = nullptr;
  uint64_t size = 0;
  bool read_only = false;
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t bad_from = UINT64_MAX;  // first sector that no longer transfers
};

Medium g_media[kFatImageDiskLuns];

Medium* medium(BYTE lun) {
  if (lun >= kFatImageDiskLuns) return nullptr;
  Medium* m = &g_media[lun];
  // A slot counts as present only while it holds a descriptor or a buffer.
  return (m->fd >= 0 || m->mem != nullptr) ? m : nullptr;
}

bool in_range(const Medium* m, LBA_t sector, UINT count) {
  // Checks the end of the request against both the medium size and bad_from, in 64-bit arithmetic.
  // With 1024 bytes, sector 1 count 1 ends at byte 1024 and passes, while count 2 fails. With
  // bad_from 5, sectors 3..4 pass but sector 4 count 2 fails, since 6 > 5.
  return ((uint64_t)sector + count) * 512 <= m->size && (uint64_t)sector + count <= m->bad_from;
}

DSTATUS image_status(BYTE lun) {
  Medium* m = medium(lun);
  if (m == nullptr) return STA_NOINIT | STA_NODISK;
  return m->read_only ? STA_PROTECT : 0;
}

DSTATUS image_initialize(BYTE lun) { return image_status(lun); }

DRESULT image_read(BYTE lun, BYTE* buff, LBA_t sector, UINT count) {
  Medium* m = medium(lun);
  if (m == nullptr) return RES_NOTRDY;
  if (!in_range(m, sector, count)) return RES_ERROR;
  size_t len = (size_t)count * 512;
  off_t ofs = (off_t)sector * 512;
  if (m->mem) {
    memcpy(buff, m->mem + ofs, len);
  } else {
    size_t done = 0;
    while (done < len) {
      ssize_t n = pread(m->fd, buff + done, len - done, ofs + (off_t)done);
      if (n < 0) return RES_ERROR;
      if (n == 0) {  // past the end of a file shorter than its stated size
        memset(buff + done, 0, len - done);
        break;
      }
      done += (size_t)n;
    }
  }
  m->reads += count;
  return RES_OK;
}

DRESULT image_write(BYTE lun, const BYTE* buff, LBA_t sector, UINT count) {
  Medium* m = medium(lun);
  if (m == nullptr) return RES_NOTRDY;
  if (m->read_only) return RES_WRPRT;
  if (!in_range(m, sector, count)) return RES_ERROR;
  size_t len = (size_t)count * 512;
  off_t ofs = (off_t)sector * 512;
  if (m->mem) {
    memcpy(m->mem + ofs, buff, len);
  } else {
    size_t done = 0;
    while (done < len) {
      ssize_t n = pwrite(m->fd, buff + done, len - done, ofs + (off_t)done);
      // A write that moves nothing is an error, so the loop cannot spin forever.
      if (n <= 0) return RES_ERROR;
      done += (size_t)n;
    }
  }
  m->writes += count;
  return RES_OK;
}

DRESULT image_ioctl(BYTE lun, BYTE cmd, void* buff) {
  Medium* m = medium(lun);
  if (m == nullptr) return RES_NOTRDY;
  switch (cmd) {
    case CTRL_SYNC:
      // Writes are already in the host's page cache; the file is flushed to storage once, when the
      // medium is closed, rather than on every file close.
      return RES_OK;
    case GET_SECTOR_COUNT: {
      uint64_t n = m->size / 512;
      *(LBA_t*)buff = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (LBA_t)n;
      return RES_OK;
    }
    case GET_SECTOR_SIZE:
      *(WORD*)buff = 512;
      return RES_OK;
    case GET_BLOCK_SIZE:
      *(DWORD*)buff = 1;
      return RES_OK;
    case CTRL_TRIM:
      return RES_OK;
    default:
      return RES_PARERR;
  }
}

}  // namespace

const Diskio_drvTypeDef fat_image_disk_driver = {image_initialize, image_status, image_read, image_write,
                                                  image_ioctl};

bool fat_image_disk_open(uint8_t lun, const char* path, bool read_only) {
  if (lun >= kFatImageDiskLuns) return false;
  // Closing first releases any previous medium and clears its failure point; the counters are
  // reset only below.
  fat_image_disk_close(lun);
  int fd = open(path, read_only ? O_RDONLY : O_RDWR);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  Medium& m = g_media[lun];
  m.fd = fd;
  m.size = (uint64_t)st.st_size;
  m.read_only = read_only;
  m.reads = m.writes = 0;
  return true;
}

void fat_image_disk_use_memory(uint8_t lun, uint8_t* data, size_t size, bool read_only) {
  if (lun >= kFatImageDiskLuns) return;
  fat_image_disk_close(lun);
  Medium& m = g_media[lun];
  m.mem = data;
  m.size = size;
  m.read_only = read_only;
  m.reads = m.writes = 0;
}

void fat_image_disk_close(uint8_t lun) {
  if (lun >= kFatImageDiskLuns) return;
  Medium& m = g_media[lun];
  if (m.fd >= 0) {
    // Only writable files are flushed, once, which is the flush CTRL_SYNC leaves until now.
    if (!m.read_only) fsync(m.fd);
    close(m.fd);
  }
  m.fd = -1;
  m.mem = nullptr;
  m.size = 0;
  m.bad_from = UINT64_MAX;
}

void fat_image_disk_fail_from(uint8_t lun, uint64_t sector) {
  // Stays in force until close, which open and use_memory also call.
  if (lun < kFatImageDiskLuns) g_media[lun].bad_from = sector;
}

uint64_t fat_image_disk_sectors_read(uint8_t lun) { return lun < kFatImageDiskLuns ? g_media[lun].reads : 0; }
uint64_t fat_image_disk_sectors_written(uint8_t lun) { return lun < kFatImageDiskLuns ? g_media[lun].writes : 0; }
