// Formatting (f_mkfs) and partitioning (f_fdisk).
#include "fat_i.h"

namespace fat {
namespace {

constexpr LBA_t kPartAlign = 2048;  // 1 MiB: the erase-block boundary cards are tuned for

// The area being formatted: physical drive, MBR partition number (0 for none), first sector and
// sector count of the volume, and the caller's work buffer that every writer below reuses as
// scratch space.
struct Target {
  BYTE pdrv;
  BYTE part;
  LBA_t base;
  DWORD size;
  BYTE* buf;
  UINT nbuf;  // sectors in buf
};

// Any disk_write failure becomes FR_DISK_ERR, so callers only compare with FR_OK.
FRESULT wr(const Target& t, const BYTE* data, LBA_t sect, UINT n) {
  return disk_write(t.pdrv, data, sect, n) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Clears the whole work buffer once, then writes it in chunks of at most nbuf sectors; count 5
// with nbuf 2 writes 2, 2 and 1 sectors. The buffer is left zeroed, so a caller must rebuild any
// sector it held there.
FRESULT write_zeros(const Target& t, LBA_t sect, DWORD count) {
  memset(t.buf, 0, (size_t)t.nbuf * kSectorSize);
  while (count > 0) {
    UINT n = count < t.nbuf ? count : t.nbuf;
    FRESULT res = wr(t, t.buf, sect, n);
    if (res != FR_OK) return res;
    sect += n;
    count -= n;
  }
  return FR_OK;
}

// Zero fails the test, so a zero size never counts as a power of two.
bool pow2(DWORD v) { return v != 0 && (v & (v - 1)) == 0; }

// The serial depends only on the volume's size, its start and the fixed stamp, so formatting the
// same area again gives the same serial.
DWORD volume_serial(const Target& t) { return (t.size * 2654435761u) ^ (t.base << 7) ^ kFixedStamp; }

// Encodes LBA as the three CHS bytes of a partition entry for 255 heads and 63 sectors per track;
// LBA 2048 gives cylinder 0, head 32, sector 33. Past cylinder 1023 the largest address is stored,
// and the top two cylinder bits go into the high bits of the sector byte.
void put_chs(BYTE* p, LBA_t lba) {
  DWORD cyl = lba / (255 * 63), head = (lba / 63) % 255, sec = lba % 63 + 1;
  if (cyl > 1023) {
    cyl = 1023;
    head = 254;
    sec = 63;
  }
  p[0] = (BYTE)head;
  p[1] = (BYTE)(sec | ((cyl >> 2) & 0xC0));
  p[2] = (BYTE)cyl;
}

// Fills entry I (0..3) of the table at offset 446: not bootable, CHS of the first and last
// sectors, then the LBA start and size.
void put_partition(BYTE* mbr, UINT i, BYTE type, LBA_t start, DWORD size) {
  BYTE* e = mbr + 446 + 16 * i;
  e[0] = 0;
  put_chs(e + 1, start);
  e[4] = type;
  put_chs(e + 5, start + size - 1);
  st32(e + 8, start);
  st32(e + 12, size);
}

// ---- FAT12/16/32 ----

struct FatPlan {
  // Result of plan_fat: FAT type, sectors per cluster, reserved sectors, root entries (0 on
  // FAT32), sectors per FAT and data clusters.
  BYTE type;
  DWORD spc, rsv, nroot, fatsz, nclst;
};

// 1: fits TYPE, 0: too few clusters, 2: too many clusters.
int plan_fat(DWORD tot, BYTE type, DWORD spc, FatPlan* p) {
  // The FAT is sized from an upper bound of clusters, as if every sector after the reserved area
  // and the root were data, so it is never too small. The real count comes from what is left after
  // both FATs. With 100000 sectors, FAT16 and 4 per cluster: bound 24993, 98 FAT sectors, data
  // from sector 229, 24942 clusters.
  p->type = type;
  p->spc = spc;
  p->rsv = type == FS_FAT32 ? 32 : 1;
  p->nroot = type == FS_FAT32 ? 0 : 512;
  DWORD root_secs = p->nroot * kDirEntrySize / kSectorSize;
  if (tot <= p->rsv + root_secs + 2) return 0;
  QWORD ub = (tot - p->rsv - root_secs) / spc + 2;
  QWORD fat_bytes = type == FS_FAT12 ? (ub * 3 + 1) / 2 : ub * (type == FS_FAT16 ? 2 : 4);
  p->fatsz = (DWORD)((fat_bytes + kSectorSize - 1) / kSectorSize);
  QWORD data = (QWORD)p->rsv + 2ull * p->fatsz + root_secs;
  if (data >= tot) return 0;
  p->nclst = (DWORD)((tot - data) / spc);
  // Each type has its own range of cluster counts; below it the result is 0 and above it 2, which
  // tells choose_fat which way to move the cluster size.
  DWORD lo = type == FS_FAT12 ? 1 : type == FS_FAT16 ? 4085 : 65525;
  DWORD hi = type == FS_FAT12 ? 4084 : type == FS_FAT16 ? 65524 : 0x0FFFFFF5;
  if (p->nclst < lo) return 0;
  if (p->nclst > hi) return 2;
  return 1;
}

DWORD default_fat32_spc(DWORD sz) {
  if (sz <= 0x1000000) return 8;   // up to 8 GiB: 4 KiB
  if (sz <= 0x2000000) return 16;  // 16 GiB: 8 KiB
  if (sz <= 0x4000000) return 32;  // 32 GiB: 16 KiB
  return 64;
}

FRESULT choose_fat(DWORD sz, BYTE fmt, DWORD au, FatPlan* p) {
  // FAT32 comes first when it is allowed and either FAT12/16 is not allowed or the volume has at
  // least 0x100000 sectors.
  bool want32 = (fmt & FM_FAT32) && (!(fmt & FM_FAT) || sz >= 0x100000);
  if (want32) {
    // Halving the cluster size raises the cluster count, so a result of 2 ends the search; a fixed
    // AU gets a single try.
    for (DWORD spc = au ? au : default_fat32_spc(sz); spc >= 1; spc /= 2) {
      int r = plan_fat(sz, FS_FAT32, spc, p);
      if (r == 1) return FR_OK;
      if (r == 2 || au) break;
    }
    if (!(fmt & FM_FAT)) return FR_MKFS_ABORTED;
  }
  // Doubles the cluster size from 1 up to 128. Too few clusters for FAT16 tries FAT12 at the same
  // size, while too many moves on to the next size.
  for (DWORD spc = au ? au : 1; spc <= 128; spc *= 2) {
    int r = plan_fat(sz, FS_FAT16, spc, p);
    if (r == 1) return FR_OK;
    if (r == 0) {
      if (plan_fat(sz, FS_FAT12, spc, p) == 1) return FR_OK;
    }
    if (au) break;
  }
  // Last resort for a small volume where FAT32 was allowed but not preferred.
  if ((fmt & FM_FAT32) && !want32) {
    for (DWORD spc = au ? au : default_fat32_spc(sz); spc >= 1; spc /= 2) {
      if (plan_fat(sz, FS_FAT32, spc, p) == 1) return FR_OK;
      if (au) break;
    }
  }
  return FR_MKFS_ABORTED;
}

FRESULT format_fat(const Target& t, const FatPlan& p, BYTE* sys_type) {
  BYTE* b = t.buf;
  DWORD root_secs = p.nroot * kDirEntrySize / kSectorSize;
  // Zeroing the whole reserved area first leaves no old boot or FSInfo sector behind; the boot
  // sector is then built in the cleared buffer.
  FRESULT res = write_zeros(t, t.base, p.rsv);
  if (res != FR_OK) return res;
  memset(b, 0, kSectorSize);
  bool f32 = p.type == FS_FAT32;
  b[0] = 0xEB;
  b[1] = f32 ? 0x58 : 0x3C;
  b[2] = 0x90;
  memcpy(b + 3, "MSDOS5.0", 8);
  st16(b + 11, kSectorSize);
  b[13] = (BYTE)p.spc;
  st16(b + 14, (WORD)p.rsv);
  b[16] = 2;
  st16(b + 17, (WORD)p.nroot);
  // The 16-bit sector count is used only for FAT12/16 under 0x10000 sectors; every other case uses
  // the 32-bit field.
  if (t.size < 0x10000 && !f32) {
    st16(b + 19, (WORD)t.size);
  } else {
    st32(b + 32, t.size);
  }
  b[21] = 0xF8;
  st16(b + 24, 63);
  st16(b + 26, 255);
  st32(b + 28, t.base);
  UINT ebr = f32 ? 64 : 36;
  // FAT32 fields: sectors per FAT, root at cluster 2, FSInfo at sector 1 and the boot backup at
  // sector 6, which match the writes below.
  if (f32) {
    st32(b + 36, p.fatsz);
    st32(b + 44, 2);
    st16(b + 48, 1);
    st16(b + 50, 6);
  } else {
    st16(b + 22, (WORD)p.fatsz);
  }
  b[ebr] = 0x80;
  b[ebr + 2] = 0x29;
  st32(b + ebr + 3, volume_serial(t));
  memcpy(b + ebr + 7, "NO NAME    ", 11);
  memcpy(b + ebr + 18, f32 ? "FAT32   " : p.type == FS_FAT16 ? "FAT16   " : "FAT12   ", 8);
  st16(b + 510, 0xAA55);
  res = wr(t, b, t.base, 1);
  // FAT32 keeps a second copy of the boot sector at sector 6.
  if (res == FR_OK && f32) res = wr(t, b, t.base + 6, 1);
  if (res != FR_OK) return res;
  if (f32) {
    // FSInfo with its signatures: free count nclst - 1 because cluster 2 holds the root, and
    // next-free hint 3. A copy goes to sector 7.
    memset(b, 0, kSectorSize);
    st32(b, 0x41615252);
    st32(b + 484, 0x61417272);
    st32(b + 488, p.nclst - 1);
    st32(b + 492, 3);
    st32(b + 508, 0xAA550000);
    res = wr(t, b, t.base + 1, 1);
    if (res == FR_OK) res = wr(t, b, t.base + 7, 1);
    if (res != FR_OK) return res;
  }
  LBA_t fat = t.base + p.rsv;
  // Each of the two FATs is zeroed, then its first sector gets the media entry and cluster 1's
  // entry (on FAT32 also the end-of-chain of the root at cluster 2). The buffer is rebuilt after
  // write_zeros, which clears it.
  for (UINT i = 0; i < 2; i++) {
    res = write_zeros(t, fat + i * p.fatsz, p.fatsz);
    if (res != FR_OK) return res;
    memset(b, 0, kSectorSize);
    if (p.type == FS_FAT12) {
      st32(b, 0x00FFFFF8);
    } else if (p.type == FS_FAT16) {
      st32(b, 0xFFFFFFF8);
    } else {
      st32(b, 0x0FFFFFF8);
      st32(b + 4, 0x0FFFFFFF);
      st32(b + 8, 0x0FFFFFFF);
    }
    res = wr(t, b, fat + i * p.fatsz, 1);
    if (res != FR_OK) return res;
  }
  // Data starts after both FATs. FAT12/16 clear their fixed root there and FAT32 clears the root's
  // cluster; sys_type then takes a partition type code by FAT type and size.
  LBA_t data = fat + 2 * p.fatsz;
  res = write_zeros(t, data, f32 ? p.spc : root_secs);
  if (res != FR_OK) return res;
  *sys_type = f32 ? 0x0C : p.type == FS_FAT12 ? 0x01 : t.size < 0x10000 ? 0x04 : 0x06;
  return FR_OK;
}

// ---- exFAT ----

DWORD boot_sum(DWORD sum, const BYTE* sect, bool first) {
  // Rotate right by one and add each byte; in the first sector bytes 106, 107 and 112 are left out
  // of the sum.
  for (UINT i = 0; i < kSectorSize; i++) {
    if (first && (i == 106 || i == 107 || i == 112)) continue;
    sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + sect[i];
  }
  return sum;
}

FRESULT format_exfat(const Target& t, DWORD au) {
  BYTE* b = t.buf;
  // Default cluster size: 8 sectors up to 0x80000 sectors, 64 up to 0x4000000, otherwise 256.
  DWORD spc = au ? au : t.size <= 0x80000 ? 8 : t.size <= 0x4000000 ? 64 : 256;
  if (!pow2(spc) || spc > 65536) return FR_INVALID_PARAMETER;
  DWORD bcs = spc * kSectorSize;
  // The FAT starts after the main and backup boot regions (24 sectors), rounded up to a whole
  // cluster; with 64 sectors per cluster that is sector 64.
  DWORD fat_ofs = (24 + spc - 1) / spc * spc;
  if (t.size <= fat_ofs) return FR_MKFS_ABORTED;
  // FAT length uses an upper bound of clusters at 4 bytes each and is rounded up to whole
  // clusters, so the cluster heap starts on a cluster boundary.
  QWORD ub = (t.size - fat_ofs) / spc + 2;
  DWORD fat_len = (DWORD)((ub * 4 + kSectorSize - 1) / kSectorSize);
  fat_len = (fat_len + spc - 1) / spc * spc;
  DWORD heap = fat_ofs + fat_len;
  if (t.size <= heap) return FR_MKFS_ABORTED;
  DWORD nclst = (t.size - heap) / spc;
  if (nclst > 0xFFFFFFF5u - 2) nclst = 0xFFFFFFF5u - 2;
  DWORD bm_bytes = (nclst + 7) / 8;
  DWORD bm_cl = (bm_bytes + bcs - 1) / bcs;
  // A null buffer only measures the table.
  UINT up_bytes = upcase_table(nullptr, 0, 0);
  DWORD up_cl = (up_bytes + bcs - 1) / bcs;
  DWORD used = bm_cl + up_cl + 1;
  if (nclst < used + 1) return FR_MKFS_ABORTED;
  // Heap layout: the allocation bitmap from cluster 2, the up-case table right after it, then one
  // cluster of root. With one cluster each: bitmap 2, up-case 3, root 4, used 3.
  DWORD bm_first = 2, up_first = 2 + bm_cl, root = 2 + bm_cl + up_cl;
  // Sector of cluster C; clusters are numbered from 2 at the heap start.
  auto clsect = [&](DWORD c) { return t.base + heap + (LBA_t)(c - 2) * spc; };

  // Up-case checksum over the whole table.
  DWORD up_sum = 0;
  // The table is rebuilt one sector at a time in the work buffer; the inner bound stops at
  // up_bytes, so the zero padding of the last sector is not summed.
  for (UINT o = 0; o < up_bytes; o += kSectorSize) {
    upcase_table(b, o, kSectorSize);
    for (UINT i = 0; i < kSectorSize && o + i < up_bytes; i++) {
      up_sum = ((up_sum & 1) ? 0x80000000u : 0) + (up_sum >> 1) + b[i];
    }
  }

  // FAT: zero, then the media entries and the chains of the bitmap, up-case table and root.
  FRESULT res = write_zeros(t, t.base + 24, heap - 24);
  if (res != FR_OK) return res;
  // Only entries 0..root are written, one sector of 128 entries per pass; later entries stay zero
  // (free) from write_zeros.
  DWORD last = root;
  for (DWORD c0 = 0; c0 <= last; c0 += kSectorSize / 4) {
    memset(b, 0, kSectorSize);
    for (DWORD k = 0; k < kSectorSize / 4 && c0 + k <= last; k++) {
      DWORD c = c0 + k, v;
      // End-of-chain marks the last cluster of each run: the one before up_first ends the bitmap,
      // the one before root ends the up-case table, and root is a single cluster. With bitmap
      // 2..3, up-case 4 and root 5: entry 2 holds 3, and 3, 4 and 5 end their chains.
      if (c == 0) v = 0xFFFFFFF8;
      else if (c == 1) v = 0xFFFFFFFF;
      else if (c + 1 == up_first || c + 1 == root || c == root) v = 0xFFFFFFFF;
      else v = c + 1;
      st32(b + 4 * k, v);
    }
    res = wr(t, b, t.base + fat_ofs + c0 / (kSectorSize / 4), 1);
    if (res != FR_OK) return res;
  }
  // Allocation bitmap.
  for (DWORD s = 0; s < bm_cl * spc; s++) {
    memset(b, 0, kSectorSize);
    // Bit n stands for cluster n + 2, so bits 0..used-1 mark the bitmap, up-case and root
    // clusters; each sector covers 4096 clusters.
    DWORD first_bit = s * kSectorSize * 8;
    for (DWORD bit = first_bit; bit < used && bit < first_bit + kSectorSize * 8; bit++) {
      b[(bit - first_bit) / 8] |= (BYTE)(1u << (bit % 8));
    }
    res = wr(t, b, clsect(bm_first) + s, 1);
    if (res != FR_OK) return res;
  }
  // Up-case table.
  for (DWORD s = 0; s < up_cl * spc; s++) {
    // Sectors past the table's end come out zero because upcase_table clears its window.
    upcase_table(b, s * kSectorSize, kSectorSize);
    res = wr(t, b, clsect(up_first) + s, 1);
    if (res != FR_OK) return res;
  }
  // Root directory: bitmap and up-case entries.
  res = write_zeros(t, clsect(root), spc);
  if (res != FR_OK) return res;
  // The root's first sector gets only the bitmap entry (first cluster, byte length) and the
  // up-case entry (checksum, first cluster, byte length); the rest of the cluster stays zero.
  memset(b, 0, kSectorSize);
  b[0] = ET_BITMAP;
  st32(b + 20, bm_first);
  st64(b + 24, bm_bytes);
  b[32] = ET_UPCASE;
  st32(b + 36, up_sum);
  st32(b + 52, up_first);
  st64(b + 56, up_bytes);
  res = wr(t, b, clsect(root), 1);
  if (res != FR_OK) return res;

  // Boot region and its backup.
  DWORD sum = 0;
  // Sector 0 is the boot sector, 1..8 carry only the signature and 9..10 stay zero. Each is also
  // written 12 sectors later as the backup, and all 11 feed the checksum.
  for (UINT s = 0; s < 11; s++) {
    memset(b, 0, kSectorSize);
    if (s == 0) {
      b[0] = 0xEB;
      b[1] = 0x76;
      b[2] = 0x90;
      memcpy(b + 3, "EXFAT   ", 8);
      st64(b + 64, t.base);
      st64(b + 72, t.size);
      st32(b + 80, fat_ofs);
      st32(b + 84, fat_len);
      st32(b + 88, heap);
      st32(b + 92, nclst);
      st32(b + 96, root);
      st32(b + 100, volume_serial(t));
      // Revision, then 512-byte sectors as shift 9, the cluster size as a shift (64 sectors gives
      // 6), one FAT, drive 0x80 and 0 in use.
      st16(b + 104, 0x0100);
      b[108] = 9;
      BYTE shift = 0;
      while ((1u << shift) < spc) shift++;
      b[109] = shift;
      b[110] = 1;
      b[111] = 0x80;
      b[112] = 0;
      // The boot-code area up to the signature is filled with a fixed byte.
      memset(b + 120, 0xF4, 390);
      st16(b + 510, 0xAA55);
    } else if (s <= 8) {
      st16(b + 510, 0xAA55);
    }
    sum = boot_sum(sum, b, s == 0);
    res = wr(t, b, t.base + s, 1);
    if (res == FR_OK) res = wr(t, b, t.base + 12 + s, 1);
    if (res != FR_OK) return res;
  }
  // Sector 11 holds the checksum repeated in every 4 bytes; its backup is sector 23.
  for (UINT i = 0; i < kSectorSize; i += 4) st32(b + i, sum);
  res = wr(t, b, t.base + 11, 1);
  if (res == FR_OK) res = wr(t, b, t.base + 23, 1);
  return res;
}

// Read-modify-write of sector 0 through the work buffer that changes only the type byte of this
// partition's entry.
FRESULT set_partition_type(const Target& t, BYTE sys_type) {
  if (disk_read(t.pdrv, t.buf, 0, 1) != RES_OK) return FR_DISK_ERR;
  t.buf[446 + 16 * (t.part - 1) + 4] = sys_type;
  return wr(t, t.buf, 0, 1);
}

// The drive is initialized before the buffer is checked, so a drive that fails to start gives
// FR_NOT_READY whatever the buffer; the sector count is read last.
FRESULT open_drive(BYTE pdrv, void* work, UINT len, DWORD* sz_drv) {
  DSTATUS st = disk_initialize(pdrv);
  if (st & STA_NOINIT) return FR_NOT_READY;
  if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
  if (work == nullptr || len < kSectorSize) return FR_NOT_ENOUGH_CORE;
  LBA_t n = 0;
  if (disk_ioctl(pdrv, GET_SECTOR_COUNT, &n) != RES_OK) return FR_DISK_ERR;
  *sz_drv = n;
  return FR_OK;
}

}  // namespace
}  // namespace fat

using namespace fat;

FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len) {
  // get_ldnumber consumes the drive prefix. The volume is forgotten before anything is written, so
  // no mount state of the old file system stays in use.
  int vol = get_ldnumber(&path);
  if (vol < 0) return FR_INVALID_DRIVE;
  volume_forget(vol);
  Target t;
  t.pdrv = VolToPart[vol].pd;
  t.part = VolToPart[vol].pt;
  DWORD sz_drv;
  FRESULT res = open_drive(t.pdrv, work, len, &sz_drv);
  if (res != FR_OK) return res;
  t.buf = (BYTE*)work;
  t.nbuf = len / kSectorSize;
  BYTE fmt = opt ? opt->fmt : FM_ANY;
  // Giving no type bit allows every type.
  if ((fmt & FM_ANY) == 0) fmt |= FM_ANY;
  DWORD au = opt ? opt->au_size : 0;
  // Values of 512 and above are bytes and become sectors (4096 gives 8); smaller values are
  // already sectors. The result must be 0 (automatic) or a power of two.
  if (au >= kSectorSize) au /= kSectorSize;
  if (au != 0 && !pow2(au)) return FR_INVALID_PARAMETER;

  if (t.part > 4) return FR_INVALID_DRIVE;
  // An existing partition needs the signature in sector 0, a used entry and an extent inside the
  // drive; its start and size become the target.
  if (t.part != 0) {
    if (disk_read(t.pdrv, t.buf, 0, 1) != RES_OK) return FR_DISK_ERR;
    const BYTE* e = t.buf + 446 + 16 * (t.part - 1);
    if (ld16(t.buf + 510) != 0xAA55 || e[4] == 0 || ld32(e + 8) == 0) return FR_MKFS_ABORTED;
    t.base = ld32(e + 8);
    t.size = ld32(e + 12);
    if ((QWORD)t.base + t.size > sz_drv) return FR_MKFS_ABORTED;
  } else if (fmt & FM_SFD) {
    t.base = 0;
    t.size = sz_drv;
  } else {
    // Otherwise one new partition is made, at 2048 on drives of 16384 sectors or more, else at
    // sector 63.
    t.base = sz_drv >= 8 * kPartAlign ? kPartAlign : 63;
    if (sz_drv <= t.base) return FR_MKFS_ABORTED;
    t.size = sz_drv - t.base;
  }
  // A volume under 128 sectors is refused.
  if (t.size < 128) return FR_MKFS_ABORTED;

  BYTE sys_type;
  // exFAT is used when it is allowed and either no other type is, the volume has 0x4000000 sectors
  // or more, or the AU exceeds 128 sectors, which FAT refuses just below.
  bool exfat = (fmt & FM_EXFAT) && ((fmt & FM_ANY) == FM_EXFAT || t.size >= 0x4000000 || au > 128);
  if (exfat) {
    res = format_exfat(t, au);
    sys_type = 0x07;
  } else {
    if (au > 128) return FR_INVALID_PARAMETER;
    FatPlan p;
    res = choose_fat(t.size, fmt, au, &p);
    if (res == FR_OK) res = format_fat(t, p, &sys_type);
  }
  if (res != FR_OK) return res;

  // The type is recorded after the file system is in place: only the entry's type byte for an
  // existing partition, a new one-entry table otherwise, and nothing at sector 0 for SFD.
  if (t.part != 0) {
    res = set_partition_type(t, sys_type);
  } else if (!(fmt & FM_SFD)) {
    memset(t.buf, 0, kSectorSize);
    put_partition(t.buf, 0, sys_type, t.base, t.size);
    st16(t.buf + 510, 0xAA55);
    res = wr(t, t.buf, 0, 1);
  }
  if (res != FR_OK) return res;
  // CTRL_SYNC makes sure every write above has reached the medium before success is reported.
  return disk_ioctl(t.pdrv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Packs OPT and AU into an MKFS_PARM with its other members zero.
FRESULT f_mkfs(const TCHAR* path, BYTE opt, DWORD au, void* work, UINT len) {
  MKFS_PARM p = {opt, 0, 0, 0, au};
  return f_mkfs(path, &p, work, len);
}

// Writes only a new partition table of up to four entries, each of type 0x07, which f_mkfs
// replaces when it formats that partition.
FRESULT f_fdisk(BYTE pdrv, const DWORD* szt, void* work) {
  if (szt == nullptr) return FR_INVALID_PARAMETER;
  DWORD sz_drv;
  FRESULT res = open_drive(pdrv, work, kSectorSize, &sz_drv);
  if (res != FR_OK) return res;
  BYTE* mbr = (BYTE*)work;
  memset(mbr, 0, kSectorSize);
  // Drives of 16384 sectors or more start at 2048 and align every start to 2048; smaller drives
  // start at 63 with no alignment.
  LBA_t align = sz_drv >= 8 * kPartAlign ? kPartAlign : 1;
  LBA_t next = sz_drv >= 8 * kPartAlign ? kPartAlign : 63;
  for (UINT i = 0; i < 4; i++) {
    QWORD n = szt[i];
    if (n == 0) break;
    // Sizes of 100 or less are percentages and larger ones sector counts; a zero ends the list. On
    // 1000000 sectors with {70, 50} the first is 700000 sectors at 2048, the next start rounds
    // 702048 up to 702464, and the second shrinks to the remaining 297536.
    if (n <= 100) n = (QWORD)sz_drv * n / 100;
    if (next >= sz_drv) break;
    if (next + n > sz_drv) n = sz_drv - next;  // the last partition takes what is left
    if (n == 0) break;
    put_partition(mbr, i, 0x07, next, (DWORD)n);
    QWORD end = next + n;
    next = (LBA_t)((end + align - 1) / align * align);
    // The loop stops once the next aligned start would leave the 32-bit sector range.
    if (end + align - 1 > 0xFFFFFFFFull) break;
  }
  st16(mbr + 510, 0xAA55);
  if (disk_write(pdrv, mbr, 0, 1) != RES_OK) return FR_DISK_ERR;
  return disk_ioctl(pdrv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
