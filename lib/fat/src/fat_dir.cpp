// Directories: walking entries, finding and creating names (long-name entries on FAT, entry sets
// on exFAT), removing them, and following paths.
#include "fat_i.h"

namespace fat {
namespace {

// The type test is repeated here and in the file code because each copy sits in an anonymous
// namespace and is local to its own file.
bool is_exfat(const FATFS* fs) { return fs->fs_type == FS_EXFAT; }

// Gives the byte limit used to bound offsets in a directory. FAT directories always get
// kMaxFatDirBytes. An exFAT subdirectory (sclust nonzero) is limited by its recorded objsize,
// capped at kMaxExfatDirBytes. The exFAT root, whose sclust is 0 here, gets the cap itself.
DWORD max_dir_bytes(const DIR* dp) {
  const FATFS* fs = dp->obj.fs;
  if (!is_exfat(fs)) return kMaxFatDirBytes;
  if (dp->obj.sclust != 0 && dp->obj.objsize < kMaxExfatDirBytes) return (DWORD)dp->obj.objsize;
  return kMaxExfatDirBytes;
}

// The entry-set checksum covers all SecCount+1 entries of the set in dirbuf. For each byte it
// rotates the 16-bit sum right by one bit and then adds the byte. It skips the two bytes of the
// SetSum field, so the result can be compared with, or stored into, that field.
WORD xdir_sum(const BYTE* dirbuf) {
  UINT sz = ((UINT)dirbuf[XDIR_SecCount] + 1) * kDirEntrySize;
  WORD sum = 0;
  for (UINT i = 0; i < sz; i++) {
    if (i == XDIR_SetSum || i == XDIR_SetSum + 1) continue;
    sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + dirbuf[i]);
  }
  return sum;
}

// The name of the entry set in fs->dirbuf, as UTF-16 in fs->lfnbuf; returns its length.
UINT xdir_name(FATFS* fs) {
  // Name character i sits in name entry i/15, which starts 64 bytes into the set, at byte 2 +
  // (i%15)*2. For example, i = 20 reads offset 64 + 32 + 12. NameLen is a byte, so lfnbuf must
  // hold at least 256 WCHARs for the terminator.
  UINT nl = fs->dirbuf[XDIR_NameLen];
  for (UINT i = 0; i < nl; i++) {
    fs->lfnbuf[i] = ld16(fs->dirbuf + 64 + (i / 15) * kDirEntrySize + 2 + (i % 15) * 2);
  }
  fs->lfnbuf[nl] = 0;
  return nl;
}

void init_fat_entry(BYTE* d, const BYTE* sfn, BYTE attr) {
  // Builds a fresh short entry: the 11-byte name, the attribute, the fixed timestamps, and zero
  // for every other field, including the start cluster and the size.
  memset(d, 0, kDirEntrySize);
  memcpy(d, sfn, 11);
  d[DIR_Attr] = attr;
  st16(d + DIR_CrtTime, kFixedTime);
  st16(d + DIR_CrtTime + 2, kFixedDate);
  st16(d + DIR_LstAccDate, kFixedDate);
  st16(d + DIR_WrtTime, kFixedTime);
  st16(d + DIR_WrtTime + 2, kFixedDate);
}

// Is there an entry with the short name SFN? (FR_OK: yes, FR_NO_FILE: no)
FRESULT find_sfn(DIR* dp, const BYTE* sfn) {
  // Scans from the start of the directory. Deleted entries and long-name entries never match. The
  // first entry whose first byte is 0 ends the search with FR_NO_FILE.
  FRESULT res = dir_sdi(dp, 0);
  while (res == FR_OK) {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    if (d[0] == 0) return FR_NO_FILE;
    if (d[0] != DDEM && (d[DIR_Attr] & AM_MASK) != AM_LFN && memcmp(d, sfn, 11) == 0) return FR_OK;
    res = dir_next(dp, false);
  }
  return res;
}

// Reads the long name of the entry dp is on into fs->lfnbuf again (a lookup leaves the name searched
// for there, not the name as stored).
bool reload_lfn(DIR* dp) {
  // A copy of dp walks from blk_ofs up to dp's own entry, so dp keeps its position. The walk can
  // move fs->win, so callers must fetch dir_ptr(dp) again afterwards.
  DIR d2 = *dp;
  if (dir_sdi(&d2, dp->blk_ofs) != FR_OK) return false;
  while (d2.dptr < dp->dptr) {
    BYTE* e = dir_ptr(&d2);
    if (e == nullptr || !pick_lfn(dp->obj.fs->lfnbuf, e)) return false;
    if (dir_next(&d2, false) != FR_OK) return false;
  }
  return true;
}

}  // namespace

// The high half of the cluster number is read only on FAT32. On other FAT types that field holds
// something else.
DWORD ld_clust(const FATFS* fs, const BYTE* dir) {
  DWORD cl = ld16(dir + DIR_FstClusLO);
  if (fs->fs_type == FS_FAT32) cl |= (DWORD)ld16(dir + DIR_FstClusHI) << 16;
  return cl;
}

void st_clust(const FATFS* fs, BYTE* dir, DWORD cl) {
  st16(dir + DIR_FstClusLO, (WORD)cl);
  if (fs->fs_type == FS_FAT32) st16(dir + DIR_FstClusHI, (WORD)(cl >> 16));
}

// A zero sclust marks the root. dir_sdi turns it into fs->dirclust for types at or above FS_FAT32,
// and into the fixed area at dirbase otherwise.
void root_object(FATFS* fs, FFOBJID* obj) {
  obj->fs = fs;
  obj->id = fs->id;
  obj->attr = AM_DIR;
  obj->stat = 0;
  obj->sclust = 0;
  obj->objsize = 0;
  obj->valid = 0;
}

BYTE* dir_ptr(DIR* dp) {
  // A zero sect marks a walk that has ended. The returned pointer is into the shared fs->win, so
  // it stays valid only until the next move_window on this volume.
  if (dp->sect == 0 || move_window(dp->obj.fs, dp->sect) != FR_OK) return nullptr;
  dp->dir = dp->obj.fs->win + dp->dptr % kSectorSize;
  return dp->dir;
}

// Positions dp at byte offset ofs, which must be a whole entry and below the directory's byte
// limit. dp->sect and dp->clust are set only on success.
FRESULT dir_sdi(DIR* dp, DWORD ofs) {
  FATFS* fs = dp->obj.fs;
  if (ofs % kDirEntrySize != 0 || ofs >= max_dir_bytes(dp)) return FR_INT_ERR;
  dp->dptr = ofs;
  DWORD clst = dp->obj.sclust;
  if (clst == 0 && fs->fs_type >= FS_FAT32) clst = fs->dirclust;
  if (clst == 0) {
    if (ofs / kDirEntrySize >= fs->n_rootdir) return FR_INT_ERR;
    dp->sect = fs->dirbase + ofs / kSectorSize;
  } else {
    DWORD bcs = cluster_bytes(fs);
    // A chain has at most as many links as the volume has clusters; more means it loops.
    for (DWORD steps = 0; ofs >= bcs; steps++) {
      if (bcs == 0 || steps >= fs->n_fatent - 2) return FR_INT_ERR;
      FRESULT res = chain_next(&dp->obj, clst, &clst);
      if (res != FR_OK) return res;
      if (clst == 0) return FR_INT_ERR;
      ofs -= bcs;
    }
    dp->sect = clst2sect(fs, clst);
    if (dp->sect == 0) return FR_INT_ERR;
    dp->sect += ofs / kSectorSize;
  }
  dp->clust = clst;
  return FR_OK;
}

// Steps dp to the next entry. FR_NO_FILE means the end was reached, and dp->sect is then zeroed.
// When stretch is set, a missing next cluster is allocated and cleared instead, and an exFAT
// directory's recorded size grows with it.
FRESULT dir_next(DIR* dp, bool stretch) {
  FATFS* fs = dp->obj.fs;
  if (dp->sect == 0) return FR_NO_FILE;
  DWORD ofs = dp->dptr + kDirEntrySize;
  bool sized = is_exfat(fs) && dp->obj.sclust != 0;
  // A sized exFAT directory ends at objsize unless stretching. Other directories end only at their
  // byte limit.
  if (ofs >= (sized ? kMaxExfatDirBytes : max_dir_bytes(dp)) || (sized && ofs >= dp->obj.objsize && !stretch)) {
    dp->sect = 0;
    // This check runs only when the limit falls on a cluster boundary. At that point the current
    // cluster must be the last one in the chain.
    if (!sized && dp->clust != 0 && ofs % cluster_bytes(fs) == 0) {
      // A chain that goes on past the largest possible directory is a loop or damage.
      DWORD nc;
      FRESULT res = chain_next(&dp->obj, dp->clust, &nc);
      if (res != FR_OK) return res;
      if (nc != 0) return FR_INT_ERR;
    }
    return FR_NO_FILE;
  }
  if (ofs % kSectorSize == 0) {
    if (dp->clust == 0) {  // FAT12/16 root: a fixed area
      if (ofs / kDirEntrySize >= fs->n_rootdir) {
        dp->sect = 0;
        return FR_NO_FILE;
      }
      dp->sect++;
    } else if ((ofs / kSectorSize) % fs->csize != 0) {
      dp->sect++;
    } else {
      DWORD nc = 0;
      FRESULT res = FR_OK;
      // A sized exFAT directory past objsize has no recorded next cluster. nc stays 0, so the
      // directory is extended rather than read from the FAT.
      if (!(sized && ofs >= dp->obj.objsize)) res = chain_next(&dp->obj, dp->clust, &nc);
      if (res != FR_OK) return res;
      if (nc == 0) {
        if (!stretch) {
          dp->sect = 0;
          return FR_NO_FILE;
        }
        res = chain_create(&dp->obj, dp->clust, &nc);
        if (res != FR_OK) return res;
        res = clear_cluster(fs, nc);
        if (res != FR_OK) return res;
        if (sized) {
          // The new cluster goes into the directory's size and valid length, and xdir_update
          // writes it to the parent's entry set. Without this, later walks would stop at the old
          // objsize.
          dp->obj.objsize += cluster_bytes(fs);
          dp->obj.valid = dp->obj.objsize;
          res = xdir_update(&dp->obj, 0);
          if (res != FR_OK) return res;
        }
      }
      dp->clust = nc;
      dp->sect = clst2sect(fs, nc);
      if (dp->sect == 0) return FR_INT_ERR;
    }
  }
  dp->dptr = ofs;
  return FR_OK;
}

// Finds n consecutive free entries, growing the directory through dir_next when needed. On
// success, dp and blk_ofs point at the first entry of the run. On exFAT an entry is free when its
// top type bit is clear. On FAT it is free when deleted or when it is the end marker.
FRESULT dir_alloc(DIR* dp, UINT n) {
  FATFS* fs = dp->obj.fs;
  FRESULT res = dir_sdi(dp, 0);
  UINT run = 0;
  DWORD start = 0;
  while (res == FR_OK) {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    bool free = is_exfat(fs) ? !(d[0] & 0x80) : (d[0] == DDEM || d[0] == 0);
    if (free) {
      if (run++ == 0) start = dp->dptr;
      if (run == n) break;
    } else {
      run = 0;
    }
    res = dir_next(dp, true);
  }
  if (res == FR_NO_FILE) return FR_DENIED;  // the directory is at its largest
  if (res != FR_OK) return res;
  dp->blk_ofs = start;
  return dir_sdi(dp, start);
}

// Copies the whole entry set starting at dp into fs->dirbuf, leaving dp on the set's last entry.
// It checks each entry's type in order: entry 1 must be the stream entry, entries 2 through
// 1+ceil(NameLen/15) must be name entries, and any others must have both top type bits set. For
// example, NameLen 20 needs name entries at i = 2 and 3, and so needs SecCount of at least 3.
FRESULT load_xdir(DIR* dp) {
  FATFS* fs = dp->obj.fs;
  BYTE* buf = fs->dirbuf;
  BYTE* d = dir_ptr(dp);
  if (d == nullptr) return FR_DISK_ERR;
  if (d[0] != ET_FILEDIR) return FR_INT_ERR;
  memcpy(buf, d, kDirEntrySize);
  UINT sc = buf[XDIR_SecCount];
  if (sc < 2 || sc > 18) return FR_INT_ERR;
  for (UINT i = 1; i <= sc; i++) {
    FRESULT res = dir_next(dp, false);
    if (res == FR_NO_FILE) return FR_INT_ERR;
    if (res != FR_OK) return res;
    d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    if (i == 1 ? d[0] != ET_STREAM : (i >= 2 && i < 2 + (buf[XDIR_NameLen] + 14u) / 15u) ? d[0] != ET_FILENAME
                                                                                           : (d[0] & 0xC0) != 0xC0) {
      return FR_INT_ERR;
    }
    memcpy(buf + i * kDirEntrySize, d, kDirEntrySize);
    if (i == 1) {
      UINT nl = buf[XDIR_NameLen];
      if (nl == 0 || (nl + 14) / 15 + 1 > sc) return FR_INT_ERR;
    }
  }
  if (xdir_sum(buf) != ld16(buf + XDIR_SetSum)) return FR_INT_ERR;
  return FR_OK;
}

// Stamps the checksum and then writes SecCount+1 entries back from blk_ofs, so dirbuf and blk_ofs
// must describe the same set. A directory that ends before the last entry is reported as
// FR_INT_ERR.
FRESULT store_xdir(DIR* dp) {
  FATFS* fs = dp->obj.fs;
  BYTE* buf = fs->dirbuf;
  st16(buf + XDIR_SetSum, xdir_sum(buf));
  UINT n = (UINT)buf[XDIR_SecCount] + 1;
  FRESULT res = dir_sdi(dp, dp->blk_ofs);
  for (UINT i = 0; res == FR_OK; i++) {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    memcpy(d, buf + i * kDirEntrySize, kDirEntrySize);
    fs->wflag = 1;
    if (i + 1 == n) break;
    res = dir_next(dp, false);
  }
  return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// For a 20-character name, nnames = 2 and SecCount = 3, so four entries are zeroed: the file
// entry, the stream entry and two name entries. Both timestamp fields and the hash come from lfn.
void init_xdir(BYTE* dirbuf, const WCHAR* lfn) {
  UINT nl = wcs_len(lfn);
  UINT nnames = (nl + 14) / 15;
  memset(dirbuf, 0, (2 + nnames) * kDirEntrySize);
  dirbuf[0] = ET_FILEDIR;
  dirbuf[XDIR_SecCount] = (BYTE)(1 + nnames);
  st32(dirbuf + XDIR_CrtTime, kFixedStamp);
  st32(dirbuf + XDIR_ModTime, kFixedStamp);
  st32(dirbuf + XDIR_AccTime, kFixedStamp);
  dirbuf[32] = ET_STREAM;
  dirbuf[XDIR_GenFlags] = 0x01;  // allocation possible
  dirbuf[XDIR_NameLen] = (BYTE)nl;
  st16(dirbuf + XDIR_NameHash, xname_hash(lfn, nl));
  for (UINT i = 0; i < nl; i++) {
    BYTE* e = dirbuf + 64 + (i / 15) * kDirEntrySize;
    e[0] = ET_FILENAME;
    st16(e + 2 + (i % 15) * 2, lfn[i]);
  }
  for (UINT k = 0; k < nnames; k++) dirbuf[64 + k * kDirEntrySize] = ET_FILENAME;
}

// Rewrites the parent entry set of obj. A throwaway DIR is built from the parent details that
// entry_object saved in the c_* fields, the set is reloaded, and the attribute, times, flags,
// start cluster and both sizes are patched. It overwrites fs->dirbuf, so any set loaded there
// earlier is lost.
FRESULT xdir_update(FFOBJID* obj, BYTE attr_or) {
  DIR dj;
  memset(&dj, 0, sizeof dj);
  dj.obj.fs = obj->fs;
  dj.obj.id = obj->id;
  dj.obj.sclust = obj->c_scl;
  dj.obj.objsize = obj->c_size;
  dj.obj.stat = obj->c_stat;
  dj.blk_ofs = obj->c_ofs;
  FRESULT res = dir_sdi(&dj, obj->c_ofs);
  if (res == FR_OK) res = load_xdir(&dj);
  if (res != FR_OK) return res;
  BYTE* buf = obj->fs->dirbuf;
  st16(buf + XDIR_Attr, (WORD)(ld16(buf + XDIR_Attr) | attr_or));
  st32(buf + XDIR_ModTime, kFixedStamp);
  st32(buf + XDIR_AccTime, kFixedStamp);
  buf[XDIR_GenFlags] = (BYTE)(0x01 | (obj->stat & kStatNoChain));
  st32(buf + XDIR_FstClus, obj->sclust);
  st64(buf + XDIR_ValidFileSize, obj->valid);
  st64(buf + XDIR_FileSize, obj->objsize);
  return store_xdir(&dj);
}

// Long-name entry `d` in a walk of a directory: the entry flagged last starts a run at dptr, and
// `ord` becomes the ordinal the next entry must have, 0xFF once the run is broken. `piece_ok`
// takes or checks this entry's piece of the name, only while the run holds.
template <typename PieceOk> static void lfn_run_step(DIR* dp, const BYTE* d, BYTE* ord, BYTE* sum, PieceOk piece_ok) {
  BYTE c = d[0];
  // Example: a first byte of 0x42 starts a run with ord 2 and records blk_ofs. If the piece
  // matches, ord becomes 1. The next entry, 0x01, takes ord to 0, and the short entry that follows
  // must then find ord == 0 and a matching checksum.
  if (c & 0x40) {
    *sum = d[13];
    c &= (BYTE)~0x40;
    *ord = c;
    dp->blk_ofs = dp->dptr;
  }
  *ord = (c == *ord && *sum == d[13] && piece_ok(d)) ? (BYTE)(*ord - 1) : 0xFF;
}

// Moves forward from dp's current entry to the next file entry, or to the volume label when vol is
// set, and stops on it. On exFAT the set is loaded into dirbuf and dp ends on its last entry. On
// FAT, dp stays on the short entry, and blk_ofs stays 0xFFFFFFFF unless an intact long-name run
// precedes it. At the end of the directory, dp->sect is zeroed.
FRESULT dir_read(DIR* dp, bool vol) {
  FATFS* fs = dp->obj.fs;
  BYTE ord = 0xFF, sum = 0xFF;
  FRESULT res = FR_NO_FILE;
  while (dp->sect) {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    BYTE c = d[0];
    if (c == 0) {
      res = FR_NO_FILE;
      break;
    }
    if (is_exfat(fs)) {
      if (vol) {
        if (c == ET_VLABEL) return FR_OK;
      } else if (c == ET_FILEDIR) {
        dp->blk_ofs = dp->dptr;
        return load_xdir(dp);
      }
    } else {
      BYTE a = d[DIR_Attr] & AM_MASK;
      // Deleted entries, dot entries and entries of the unwanted kind (label or not) break any
      // long-name run in progress.
      if (c == DDEM || c == '.' || (((a & ~AM_ARC) == AM_VOL) != vol)) {
        ord = 0xFF;
      } else if (a == AM_LFN) {
        lfn_run_step(dp, d, &ord, &sum, [fs](const BYTE* e) { return pick_lfn(fs->lfnbuf, e); });
      } else {
        if (vol || ord != 0 || sum != sfn_sum(d)) dp->blk_ofs = 0xFFFFFFFF;
        return FR_OK;
      }
    }
    res = dir_next(dp, false);
    if (res != FR_OK) break;
  }
  if (res != FR_OK) dp->sect = 0;
  return res;
}

// Searches from the start of the directory for the name that create_name left in lfnbuf and
// dp->fn. On FR_OK, dp is on the matching entry. On exFAT, dirbuf then holds that set.
FRESULT dir_find(DIR* dp) {
  FATFS* fs = dp->obj.fs;
  FRESULT res = dir_sdi(dp, 0);
  if (res != FR_OK) return res;
  if (is_exfat(fs)) {
    // dir_read reuses lfnbuf for each entry's name, so compare against a copy of the target.
    WCHAR target[FF_MAX_LFN + 1];
    UINT len = wcs_len(fs->lfnbuf);
    memcpy(target, fs->lfnbuf, (len + 1) * sizeof(WCHAR));
    WORD hash = xname_hash(target, len);
    for (;;) {
      res = dir_read(dp, false);
      if (res != FR_OK) break;
      // The hash and length filter out most sets cheaply. The name is decoded and compared without
      // regard to case only when both match.
      if (ld16(fs->dirbuf + XDIR_NameHash) == hash && fs->dirbuf[XDIR_NameLen] == len) {
        xdir_name(fs);
        if (wcs_equal_nocase(fs->lfnbuf, target, len)) break;
      }
      res = dir_next(dp, false);
      if (res != FR_OK) break;
    }
    // lfnbuf is given back the searched name, because callers such as dir_register still need it
    // after a miss.
    memcpy(fs->lfnbuf, target, (len + 1) * sizeof(WCHAR));
    return res;
  }
  BYTE ord = 0xFF, sum = 0xFF;
  dp->blk_ofs = 0xFFFFFFFF;
  for (;;) {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    BYTE c = d[0];
    if (c == 0) return FR_NO_FILE;
    BYTE a = d[DIR_Attr] & AM_MASK;
    if (c == DDEM || ((a & AM_VOL) && a != AM_LFN)) {
      ord = 0xFF;
      dp->blk_ofs = 0xFFFFFFFF;
    } else if (a == AM_LFN) {
      lfn_run_step(dp, d, &ord, &sum, [fs](const BYTE* e) { return cmp_lfn(fs->lfnbuf, e); });
    } else {
      // Example: the long name matched through ordinal 1, so ord is 0 and the checksum of this
      // short entry confirms the run belongs to it.
      if (ord == 0 && sum == sfn_sum(d)) return FR_OK;
      // When the short name was made without loss, an exact 11-byte match also counts. blk_ofs is
      // then cleared so that a long name seen earlier is not tied to this entry.
      if (!(dp->fn[11] & NS_LOSS) && memcmp(d, dp->fn, 11) == 0) {
        dp->blk_ofs = 0xFFFFFFFF;
        return FR_OK;
      }
      ord = 0xFF;
      dp->blk_ofs = 0xFFFFFFFF;
    }
    res = dir_next(dp, false);
    if (res != FR_OK) return res;
  }
}

// Adds the name from lfnbuf and dp->fn, leaving dp on the new short entry (FAT) or at the new set
// (exFAT). It expects dir_find to have just missed this name.
FRESULT dir_register(DIR* dp) {
  FATFS* fs = dp->obj.fs;
  UINT len = wcs_len(fs->lfnbuf);
  FRESULT res;
  if (is_exfat(fs)) {
    res = dir_alloc(dp, 2 + (len + 14) / 15);
    if (res != FR_OK) return res;
    init_xdir(fs->dirbuf, fs->lfnbuf);
    return store_xdir(dp);
  }
  BYTE sn[12];
  memcpy(sn, dp->fn, 12);
  // sn keeps the flags from create_name, because gen_numname rewrites dp->fn. Sequence numbers 1
  // to 99 are tried until find_sfn finds no entry with that short name.
  if (sn[11] & NS_LOSS) {
    UINT seq;
    for (seq = 1; seq < 100; seq++) {
      gen_numname(dp->fn, sn, fs->lfnbuf, seq);
      res = find_sfn(dp, dp->fn);
      if (res == FR_NO_FILE) break;
      if (res != FR_OK) return res;
    }
    if (seq == 100) return FR_DENIED;
  }
  // Each long-name entry holds 13 characters. A 20-character name needs 2 of them plus the short
  // entry, so 3 free slots are requested.
  UINT nlfn = (sn[11] & NS_LFN) ? (len + 12) / 13 : 0;
  res = dir_alloc(dp, nlfn + 1);
  if (res != FR_OK) return res;
  BYTE sum = sfn_sum(dp->fn);
  // Long-name entries are written from the highest ordinal down, so they sit on disk in reverse
  // order just before the short entry, whose checksum they carry.
  for (UINT ord = nlfn; ord > 0; ord--) {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    put_lfn(fs->lfnbuf, d, (BYTE)ord, sum);
    fs->wflag = 1;
    res = dir_next(dp, false);
    if (res != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
  }
  BYTE* d = dir_ptr(dp);
  if (d == nullptr) return FR_DISK_ERR;
  init_fat_entry(d, dp->fn, 0);
  d[DIR_NTres] = (BYTE)(sn[11] & (NS_BODY | NS_EXT));
  fs->wflag = 1;
  if (nlfn == 0) dp->blk_ofs = 0xFFFFFFFF;
  return FR_OK;
}

// dp must still be where dir_find or dir_read left it. On FAT it is on the short entry, with
// blk_ofs at the first long-name entry or 0xFFFFFFFF. On exFAT, blk_ofs is the start of the set
// loaded in dirbuf. Example: blk_ofs 64 and dptr 128 on FAT remove 3 entries.
FRESULT dir_remove(DIR* dp) {
  FATFS* fs = dp->obj.fs;
  DWORD last = dp->dptr;
  UINT n;
  if (is_exfat(fs)) {
    n = (UINT)fs->dirbuf[XDIR_SecCount] + 1;
  } else {
    n = dp->blk_ofs == 0xFFFFFFFF ? 1 : (last - dp->blk_ofs) / kDirEntrySize + 1;
  }
  FRESULT res = dir_sdi(dp, dp->blk_ofs == 0xFFFFFFFF ? last : dp->blk_ofs);
  for (UINT i = 0; res == FR_OK && i < n; i++) {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    if (is_exfat(fs)) {
      // exFAT frees an entry by clearing its in-use type bit. FAT writes the deleted marker over
      // the first byte.
      d[0] &= 0x7F;
    } else {
      d[0] = DDEM;
    }
    fs->wflag = 1;
    if (i + 1 < n) res = dir_next(dp, false);
  }
  return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Fills fno from the entry or set that dp was left on. A finished walk (sect 0) yields empty
// names. Directories always report size 0.
void get_fileinfo(DIR* dp, FILINFO* fno) {
  FATFS* fs = dp->obj.fs;
  fno->fname[0] = 0;
  fno->altname[0] = 0;
  if (dp->sect == 0) return;
  if (is_exfat(fs)) {
    UINT nl = xdir_name(fs);
    if (!utf16_to_utf8(fs->lfnbuf, nl, fno->fname, sizeof fno->fname)) strcpy(fno->fname, "?");
    fno->fattrib = (BYTE)(ld16(fs->dirbuf + XDIR_Attr) & AM_MASK);
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld64(fs->dirbuf + XDIR_FileSize);
    DWORD ts = ld32(fs->dirbuf + XDIR_ModTime);
    fno->ftime = (WORD)ts;
    fno->fdate = (WORD)(ts >> 16);
    return;
  }
  // reload_lfn is needed because after dir_find, lfnbuf holds the name as typed rather than as
  // stored. If there is no run or the conversion fails, fname falls back to the short name.
  bool have_lfn = dp->blk_ofs != 0xFFFFFFFF && reload_lfn(dp);
  BYTE* d = dir_ptr(dp);
  if (d == nullptr) return;
  sfn_to_utf8(d, false, fno->altname, sizeof fno->altname);
  have_lfn = have_lfn &&
                  utf16_to_utf8(fs->lfnbuf, wcs_len(fs->lfnbuf), fno->fname, sizeof fno->fname);
  if (!have_lfn) sfn_to_utf8(d, true, fno->fname, sizeof fno->fname);
  fno->fattrib = d[DIR_Attr] & AM_MASK;
  fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(d + DIR_FileSize);
  fno->ftime = ld16(d + DIR_WrtTime);
  fno->fdate = ld16(d + DIR_WrtTime + 2);
}

// Describes the object an entry points to. For exFAT it also saves the parent directory's cluster,
// size, flags and set offset in the c_* fields, which xdir_update needs in order to rewrite the
// set later.
FRESULT entry_object(DIR* dp, FFOBJID* obj) {
  FATFS* fs = dp->obj.fs;
  obj->fs = fs;
  obj->id = fs->id;
  if (is_exfat(fs)) {
    const BYTE* buf = fs->dirbuf;
    obj->c_scl = dp->obj.sclust;
    obj->c_size = (DWORD)dp->obj.objsize;
    obj->c_stat = dp->obj.stat;
    obj->c_ofs = dp->blk_ofs;
    obj->attr = (BYTE)(ld16(buf + XDIR_Attr) & AM_MASK);
    obj->sclust = ld32(buf + XDIR_FstClus);
    obj->objsize = ld64(buf + XDIR_FileSize);
    obj->valid = ld64(buf + XDIR_ValidFileSize);
    if (obj->valid > obj->objsize) obj->valid = obj->objsize;
    obj->stat = (BYTE)(buf[XDIR_GenFlags] & kStatNoChain);
  } else {
    BYTE* d = dir_ptr(dp);
    if (d == nullptr) return FR_DISK_ERR;
    obj->attr = d[DIR_Attr] & AM_MASK;
    obj->sclust = ld_clust(fs, d);
    obj->objsize = ld32(d + DIR_FileSize);
    obj->valid = obj->objsize;
    obj->stat = 0;
  }
  // A start cluster of 0 is allowed only for an empty file. A nonzero start cluster must lie in
  // [2, n_fatent).
  if (obj->sclust == 0 ? obj->objsize != 0 && !(obj->attr & AM_DIR) : obj->sclust >= fs->n_fatent || obj->sclust < 2) {
    return FR_INT_ERR;
  }
  if (obj->attr & AM_DIR) {
    if (obj->sclust == 0) return FR_INT_ERR;
    if (is_exfat(fs) && (obj->objsize == 0 || obj->objsize % cluster_bytes(fs) != 0 || obj->objsize > kMaxExfatDirBytes)) {
      return FR_INT_ERR;
    }
  }
  return FR_OK;
}

// Every path is resolved from the root, whatever separators lead it. An empty path leaves dp at
// the start of the root, with NS_NONAME set.
FRESULT follow_path(DIR* dp, const TCHAR* path) {
  FATFS* fs = dp->obj.fs;
  while (*path == '/' || *path == '\\') path++;
  root_object(fs, &dp->obj);
  dp->blk_ofs = 0xFFFFFFFF;
  if (*path == 0) {
    dp->fn[11] = NS_NONAME;
    return dir_sdi(dp, 0);
  }
  for (;;) {
    FRESULT res = create_name(dp, &path);
    if (res != FR_OK) return res;
    res = dir_find(dp);
    BYTE ns = dp->fn[11];
    if (res != FR_OK) {
      // A name missing before the last segment means the path itself is broken, so FR_NO_PATH is
      // reported.
      if (res == FR_NO_FILE && !(ns & NS_LAST)) res = FR_NO_PATH;
      return res;
    }
    if (ns & NS_LAST) return FR_OK;
    FFOBJID sub;
    memset(&sub, 0, sizeof sub);
    res = entry_object(dp, &sub);
    if (res != FR_OK) return res;
    if (!(sub.attr & AM_DIR)) return FR_NO_PATH;
    // Descends into the directory just found. The next create_name and dir_find then run inside
    // it.
    dp->obj = sub;
  }
}

}  // namespace fat
