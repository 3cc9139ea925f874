// Clusters: FAT entries, the exFAT allocation bitmap, and cluster chains. Every walk is bounded by
// the size of the volume, and every link is checked, so damaged chains end in FR_INT_ERR.
#include "fat_i.h"

namespace fat {
namespace {

// One bitmap bit per cluster, so a bitmap sector covers kSectorSize * 8 clusters.
constexpr DWORD kBitsPerSector = kSectorSize * 8;

// Clusters 0 and 1 are reserved, and n_fatent is the cluster count plus 2, so the valid numbers
// are 2 to n_fatent - 1.
bool valid_cluster(const FATFS* fs, DWORD c) { return c >= 2 && c < fs->n_fatent; }

// Allocation bitmap (exFAT), contiguous from fs->bitbase. A bit that already has the wanted
// value means a double allocation or a double free, which only a damaged volume produces.
FRESULT bitmap_change(FATFS* fs, DWORD clst, DWORD count, bool set) {
  for (DWORD k = 0; k < count; k++, clst++) {
    if (!valid_cluster(fs, clst)) return FR_INT_ERR;
    // Bit i stands for cluster i + 2. With 512-byte sectors, cluster 4100 gives i = 4098: bitmap
    // sector bitbase + 1, byte (4098 / 8) % 512 = 0, bit 2.
    DWORD i = clst - 2;
    FRESULT res = move_window(fs, fs->bitbase + i / kBitsPerSector);
    if (res != FR_OK) return res;
    BYTE* b = &fs->win[(i / 8) % kSectorSize];
    BYTE m = (BYTE)(1u << (i % 8));
    if (((*b & m) != 0) == set) return FR_INT_ERR;
    *b ^= m;
    fs->wflag = 1;
  }
  return FR_OK;
}

// Visits at most n_fatent - 2 clusters, starting at the hint (or 2) and wrapping back to 2. It
// reports 0 through found when every cluster is taken.
FRESULT find_free(FATFS* fs, DWORD hint, DWORD* found) {
  DWORD n = fs->n_fatent - 2;
  DWORD c = valid_cluster(fs, hint) ? hint : 2;
  for (DWORD k = 0; k < n;) {
    if (fs->fs_type == FS_EXFAT) {
      DWORD i = c - 2;
      FRESULT res = move_window(fs, fs->bitbase + i / kBitsPerSector);
      if (res != FR_OK) return res;
      BYTE b = fs->win[(i / 8) % kSectorSize];
      // A full byte skips eight clusters at once only when the scan sits on the byte's first bit
      // and all eight lie inside the volume; otherwise the bits are tested one at a time.
      if (b == 0xFF && i % 8 == 0 && c + 8 <= fs->n_fatent) {
        k += 8;
        c += 8;
        if (c >= fs->n_fatent) c = 2;
        continue;
      }
      if (!((b >> (i % 8)) & 1)) {
        *found = c;
        return FR_OK;
      }
    } else {
      DWORD v;
      FRESULT res = fat_get(fs, c, &v);
      if (res != FR_OK) return res;
      if (v == 0) {
        *found = c;
        return FR_OK;
      }
    }
    k++;
    if (++c >= fs->n_fatent) c = 2;
  }
  *found = 0;
  return FR_OK;
}

void note_freed(FATFS* fs, DWORD n) {
  // An unknown count (0xFFFFFFFF) stays unknown. A count pushed past the total cannot be right, so
  // it turns back into unknown.
  if (fs->free_clst <= fs->n_fatent - 2) {
    fs->free_clst += n;
    if (fs->free_clst > fs->n_fatent - 2) fs->free_clst = 0xFFFFFFFF;
  }
  // Any fsi_flag other than 0x80 marks the FSInfo sector for writing.
  if (fs->fsi_flag != 0x80) fs->fsi_flag = 1;
}

}  // namespace

LBA_t clst2sect(const FATFS* fs, DWORD clst) {
  if (!valid_cluster(fs, clst)) return 0;
  // Cluster 2 starts the data area. For example, with csize 8, cluster 5 starts at sector database
  // + 24.
  return fs->database + (LBA_t)(clst - 2) * fs->csize;
}

bool fat_is_eoc(const FATFS* fs, DWORD v) {
  switch (fs->fs_type) {
    case FS_FAT12: return v >= 0xFF8;
    case FS_FAT16: return v >= 0xFFF8;
    case FS_FAT32: return v >= 0x0FFFFFF8;
    default: return v == 0xFFFFFFFF;
  }
}

DWORD fat_eoc(const FATFS* fs) {
  switch (fs->fs_type) {
    case FS_FAT12: return 0xFFF;
    case FS_FAT16: return 0xFFFF;
    case FS_FAT32: return 0x0FFFFFFF;
    default: return 0xFFFFFFFF;
  }
}

FRESULT fat_get(FATFS* fs, DWORD clst, DWORD* val) {
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  FRESULT res;
  switch (fs->fs_type) {
    case FS_FAT12: {
      // FAT12 entries take a byte and a half: cluster n starts at byte n + n / 2 and may straddle
      // two sectors, hence two window moves. Cluster 5 gives byte 7, and being odd takes the top
      // 12 bits of bytes 7 and 8.
      DWORD bc = clst + clst / 2;
      res = move_window(fs, fs->fatbase + bc / kSectorSize);
      if (res != FR_OK) return res;
      DWORD w = fs->win[bc % kSectorSize];
      bc++;
      res = move_window(fs, fs->fatbase + bc / kSectorSize);
      if (res != FR_OK) return res;
      w |= (DWORD)fs->win[bc % kSectorSize] << 8;
      *val = (clst & 1) ? w >> 4 : w & 0xFFF;
      return FR_OK;
    }
    case FS_FAT16:
      res = move_window(fs, fs->fatbase + clst / (kSectorSize / 2));
      if (res != FR_OK) return res;
      *val = ld16(fs->win + clst % (kSectorSize / 2) * 2);
      return FR_OK;
    default:
      res = move_window(fs, fs->fatbase + clst / (kSectorSize / 4));
      if (res != FR_OK) return res;
      *val = ld32(fs->win + clst % (kSectorSize / 4) * 4);
      // The top four bits of a FAT32 entry are reserved and are not part of the link.
      if (fs->fs_type == FS_FAT32) *val &= 0x0FFFFFFF;
      return FR_OK;
  }
}

FRESULT fat_put(FATFS* fs, DWORD clst, DWORD val) {
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  FRESULT res;
  switch (fs->fs_type) {
    case FS_FAT12: {
      DWORD bc = clst + clst / 2;
      res = move_window(fs, fs->fatbase + bc / kSectorSize);
      if (res != FR_OK) return res;
      BYTE* p = &fs->win[bc % kSectorSize];
      *p = (clst & 1) ? (BYTE)((*p & 0x0F) | ((val << 4) & 0xF0)) : (BYTE)val;
      fs->wflag = 1;
      bc++;
      res = move_window(fs, fs->fatbase + bc / kSectorSize);
      if (res != FR_OK) return res;
      p = &fs->win[bc % kSectorSize];
      *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
      break;
    }
    case FS_FAT16:
      res = move_window(fs, fs->fatbase + clst / (kSectorSize / 2));
      if (res != FR_OK) return res;
      st16(fs->win + clst % (kSectorSize / 2) * 2, (WORD)val);
      break;
    default: {
      res = move_window(fs, fs->fatbase + clst / (kSectorSize / 4));
      if (res != FR_OK) return res;
      BYTE* p = fs->win + clst % (kSectorSize / 4) * 4;
      // Keeps the reserved top four bits as they are on disk.
      if (fs->fs_type == FS_FAT32) val = (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000);
      st32(p, val);
      break;
    }
  }
  fs->wflag = 1;
  return FR_OK;
}

FRESULT chain_next(FFOBJID* obj, DWORD clst, DWORD* next) {
  FATFS* fs = obj->fs;
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  // A contiguous exFAT object has no FAT links: the next cluster is clst + 1 until the last
  // cluster its size covers. With sclust 100 and a size of three clusters plus one byte, used is
  // 4, so cluster 103 yields 0.
  if (fs->fs_type == FS_EXFAT && (obj->stat & kStatNoChain)) {
    QWORD used = (obj->objsize + cluster_bytes(fs) - 1) / cluster_bytes(fs);
    if (clst < obj->sclust) return FR_INT_ERR;
    if ((QWORD)(clst - obj->sclust) + 1 >= used) {
      *next = 0;
      return FR_OK;
    }
    if (!valid_cluster(fs, clst + 1)) return FR_INT_ERR;
    *next = clst + 1;
    return FR_OK;
  }
  DWORD v;
  FRESULT res = fat_get(fs, clst, &v);
  if (res != FR_OK) return res;
  if (fat_is_eoc(fs, v)) {
    *next = 0;
    return FR_OK;
  }
  if (!valid_cluster(fs, v)) return FR_INT_ERR;
  *next = v;
  return FR_OK;
}

// Appends a free cluster after clst, or starts a new chain when clst is 0, searching from just
// past clst or past last_clst. A full volume gives FR_DENIED and sets free_clst to 0, so later
// calls fail at once.
FRESULT chain_create(FFOBJID* obj, DWORD clst, DWORD* newc) {
  FATFS* fs = obj->fs;
  *newc = 0;
  if (fs->free_clst == 0) return FR_DENIED;
  DWORD ncl = 0;
  FRESULT res = find_free(fs, clst ? clst + 1 : fs->last_clst + 1, &ncl);
  if (res != FR_OK) return res;
  if (ncl == 0) {
    fs->free_clst = 0;
    return FR_DENIED;
  }
  if (fs->fs_type == FS_EXFAT) {
    res = bitmap_change(fs, ncl, 1, true);
    if (res != FR_OK) return res;
    if (clst && (obj->stat & kStatNoChain)) {
      // When the new cluster is not adjacent, the run's links are written for sclust up to clst -
      // 1. Clearing the flag then sends clst itself through the FAT-linking branch below.
      if (ncl != clst + 1) {
        // The run stops being contiguous: give it a real FAT chain first.
        for (DWORD c = obj->sclust; c < clst; c++) {
          res = fat_put(fs, c, c + 1);
          if (res != FR_OK) return res;
        }
        obj->stat &= (BYTE)~kStatNoChain;
      }
    }
    if (clst == 0) {
      // A new exFAT chain starts contiguous and needs no FAT entries until it fragments.
      obj->stat |= kStatNoChain;
    } else if (!(obj->stat & kStatNoChain)) {
      res = fat_put(fs, ncl, fat_eoc(fs));
      if (res == FR_OK) res = fat_put(fs, clst, ncl);
      if (res != FR_OK) return res;
    }
  } else {
    res = fat_put(fs, ncl, fat_eoc(fs));
    if (res == FR_OK && clst) res = fat_put(fs, clst, ncl);
    if (res != FR_OK) return res;
  }
  fs->last_clst = ncl;
  // Only a known free count is decremented.
  if (fs->free_clst <= fs->n_fatent - 2) fs->free_clst--;
  if (fs->fsi_flag != 0x80) fs->fsi_flag = 1;
  *newc = ncl;
  return FR_OK;
}

// Frees clst and every cluster after it. A nonzero pclst is made the new end of the chain first.
FRESULT chain_remove(FFOBJID* obj, DWORD clst, DWORD pclst) {
  FATFS* fs = obj->fs;
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  FRESULT res;
  if (fs->fs_type == FS_EXFAT && (obj->stat & kStatNoChain)) {
    QWORD used = (obj->objsize + cluster_bytes(fs) - 1) / cluster_bytes(fs);
    if (clst < obj->sclust || (QWORD)(clst - obj->sclust) >= used) return FR_INT_ERR;
    // Frees from clst to the last cluster in use. With sclust 100, used 4 and clst 102, count is 2
    // (clusters 102 and 103).
    DWORD count = (DWORD)(used - (clst - obj->sclust));
    if ((QWORD)clst + count > fs->n_fatent) return FR_INT_ERR;
    res = bitmap_change(fs, clst, count, false);
    if (res != FR_OK) return res;
    note_freed(fs, count);
    // With no previous cluster the whole object is gone, and the next allocation starts a new
    // contiguous run.
    if (pclst == 0) obj->stat &= (BYTE)~kStatNoChain;
    return FR_OK;
  }
  if (pclst) {
    res = fat_put(fs, pclst, fat_eoc(fs));
    if (res != FR_OK) return res;
  }
  // n_fatent steps are more than any valid chain needs, so a cyclic chain ends here with
  // FR_INT_ERR.
  for (DWORD steps = 0; steps < fs->n_fatent; steps++) {
    DWORD v;
    res = fat_get(fs, clst, &v);
    if (res != FR_OK) return res;
    if (v == 0 || v == 1) return FR_INT_ERR;  // runs into free space: a loop or a cross-link
    res = fat_put(fs, clst, 0);
    if (res != FR_OK) return res;
    if (fs->fs_type == FS_EXFAT) {
      res = bitmap_change(fs, clst, 1, false);
      if (res != FR_OK) return res;
    }
    note_freed(fs, 1);
    // The cluster holding the end mark is freed before the check, so the last cluster is released
    // too.
    if (fat_is_eoc(fs, v)) return FR_OK;
    if (!valid_cluster(fs, v)) return FR_INT_ERR;
    clst = v;
  }
  return FR_INT_ERR;
}

FRESULT count_free(FATFS* fs, DWORD* nfree) {
  DWORD n = 0;
  if (fs->fs_type == FS_EXFAT) {
    DWORD total = fs->n_fatent - 2;
    for (DWORD i = 0; i < total; i += 8) {
      FRESULT res = move_window(fs, fs->bitbase + i / kBitsPerSector);
      if (res != FR_OK) return res;
      BYTE b = fs->win[(i / 8) % kSectorSize];
      // The last byte may be partly beyond the volume. For example, with 10 clusters, the step at
      // i = 8 counts only 2 bits.
      DWORD bits = total - i < 8 ? total - i : 8;
      for (DWORD k = 0; k < bits; k++) {
        if (!((b >> k) & 1)) n++;
      }
    }
  } else {
    for (DWORD c = 2; c < fs->n_fatent; c++) {
      DWORD v;
      FRESULT res = fat_get(fs, c, &v);
      if (res != FR_OK) return res;
      if (v == 0) n++;
    }
  }
  *nfree = n;
  return FR_OK;
}

FRESULT clear_cluster(FATFS* fs, DWORD clst) {
  LBA_t sect = clst2sect(fs, clst);
  if (sect == 0) return FR_INT_ERR;
  // The window buffer is about to be filled with zeros, so pending changes in it are written out
  // first.
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  memset(fs->win, 0, kSectorSize);
  for (UINT i = 0; i < fs->csize; i++) {
    if (disk_write(fs->pdrv, fs->win, sect + i, 1) != RES_OK) {
      // After a failed write the window matches no sector on disk, so it is marked empty.
      fs->winsect = kNoSector;
      return FR_DISK_ERR;
    }
    fs->winsect = sect + i;  // the window now mirrors what is on the disk
  }
  return FR_OK;
}

}  // namespace fat
