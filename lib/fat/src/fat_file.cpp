// Files: open, read, write, seek, truncate, sync, close.
#include "fat_i.h"

namespace fat {
namespace {

bool is_exfat(const FATFS* fs) { return fs->fs_type == FS_EXFAT; }

// Writes the file's cached sector back only if it is dirty, and clears FA_DIRTY once the write
// succeeds.
FRESULT flush_buffer(FIL* fp) {
  if (fp->flag & FA_DIRTY) {
    if (disk_write(fp->obj.fs->pdrv, fp->buf, fp->sect, 1) != RES_OK) return FR_DISK_ERR;
    fp->flag &= (BYTE)~FA_DIRTY;
  }
  return FR_OK;
}

FRESULT load_buffer(FIL* fp, LBA_t sect) {
  // The sector is already cached, so no I/O happens. Otherwise the old sector is flushed first. A
  // failed read zeroes fp->sect, so the buffer is never taken for a valid sector.
  if (fp->sect == sect) return FR_OK;
  FRESULT res = flush_buffer(fp);
  if (res != FR_OK) return res;
  if (disk_read(fp->obj.fs->pdrv, fp->buf, sect, 1) != RES_OK) {
    fp->sect = 0;
    return FR_DISK_ERR;
  }
  fp->sect = sect;
  return FR_OK;
}

FRESULT abort_file(FIL* fp, FRESULT res) {
  // The error sticks in fp->err. Later reads, writes, seeks and truncates return it at once.
  fp->err = (BYTE)res;
  return res;
}

// Bytes of [POS, POS+LEN) at or above the valid data length read as zero (exFAT).
void zero_beyond_valid(const FIL* fp, BYTE* dst, FSIZE_t pos, UINT len) {
  // Example: valid 1000, pos 900, len 200 gives from = 100, so the last 100 bytes of dst are
  // zeroed.
  if (pos + len <= fp->obj.valid) return;
  UINT from = pos >= fp->obj.valid ? 0 : (UINT)(fp->obj.valid - pos);
  memset(dst + from, 0, len - from);
}

// Makes the object grow or follow its chain to the cluster for fptr at a cluster boundary.
FRESULT next_cluster_for(FIL* fp, bool create, DWORD* clst) {
  FRESULT res;
  if (fp->fptr == 0) {
    *clst = fp->obj.sclust;
    if (*clst == 0 && create) {
      res = chain_create(&fp->obj, 0, clst);
      if (res != FR_OK) return res;
      fp->obj.sclust = *clst;
    }
  } else {
    res = chain_next(&fp->obj, fp->clust, clst);
    if (res != FR_OK) return res;
    if (*clst == 0 && create) {
      res = chain_create(&fp->obj, fp->clust, clst);
      if (res != FR_OK) return res;
    }
  }
  // A zero cluster here means the chain could not be extended when creating. When reading, it
  // means the chain ended before the recorded size did.
  if (*clst == 0) return create ? FR_DENIED : FR_INT_ERR;
  return FR_OK;
}

// The checks both transfers start with; `*done` is cleared first so that it reads 0 on any failure.
FRESULT start_transfer(FIL* fp, BYTE access, const void* buff, UINT* done, FATFS** fs) {
  if (done) *done = 0;
  FRESULT res = validate(fp ? &fp->obj : nullptr, fs);
  if (res != FR_OK) return res;
  if (fp->err) return (FRESULT)fp->err;
  if (!(fp->flag & access)) return FR_DENIED;
  if (buff == nullptr || done == nullptr) return FR_INVALID_PARAMETER;
  return FR_OK;
}

// At a sector boundary: the sector under fptr and its index within its cluster, stepping to the
// next cluster (growing the chain when `grow`) at a cluster boundary.
FRESULT position_sector(FIL* fp, bool grow, LBA_t* sect, UINT* csect) {
  FATFS* fs = fp->obj.fs;
  *csect = (UINT)((fp->fptr / kSectorSize) & (fs->csize - 1));
  if (*csect == 0) {
    DWORD clst;
    FRESULT res = next_cluster_for(fp, grow, &clst);
    if (res != FR_OK) return res;
    fp->clust = clst;
  }
  *sect = clst2sect(fs, fp->clust);
  if (*sect == 0) return FR_INT_ERR;
  *sect += *csect;
  return FR_OK;
}

// Writes the object's start cluster, size and archive bit to its directory entry, with the fixed
// modification time when `stamp`.
FRESULT store_entry(FIL* fp, bool stamp) {
  // On FAT this relies on the dir_sect and dir_ofs that f_open recorded. On exFAT the parent set
  // is reloaded and rewritten instead.
  FATFS* fs = fp->obj.fs;
  if (is_exfat(fs)) return xdir_update(&fp->obj, AM_ARC);
  FRESULT res = move_window(fs, fp->dir_sect);
  if (res != FR_OK) return res;
  BYTE* d = fs->win + fp->dir_ofs;
  d[DIR_Attr] |= AM_ARC;
  st_clust(fs, d, fp->obj.sclust);
  st32(d + DIR_FileSize, (DWORD)fp->obj.objsize);
  if (stamp) {
    st16(d + DIR_WrtTime, kFixedTime);
    st16(d + DIR_WrtTime + 2, kFixedDate);
    st16(d + DIR_LstAccDate, kFixedDate);
  }
  fs->wflag = 1;
  return FR_OK;
}

// Moves fptr and the caller's counts past `n` bytes just transferred.
void advance(FIL* fp, UINT n, UINT* done, UINT* left) {
  fp->fptr += n;
  *done += n;
  *left -= n;
}

}  // namespace
}  // namespace fat

using namespace fat;

// Only the fields that f_open sets are valid afterwards. fp->obj.fs stays null on every failure,
// so validate rejects the handle.
FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode) {
  if (fp == nullptr) return FR_INVALID_OBJECT;
  fp->obj.fs = nullptr;
  mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
  FATFS* fs;
  // Any mode beyond plain reading mounts the volume for writing.
  FRESULT res = mount_volume(&path, &fs, (mode & ~FA_READ) != 0);
  if (res != FR_OK) return res;
  DIR dj;
  memset(&dj, 0, sizeof dj);
  dj.obj.fs = fs;
  res = follow_path(&dj, path);
  // An empty path resolves to the root, which cannot be opened as a file.
  if (res == FR_OK && (dj.fn[11] & NS_NONAME)) res = FR_INVALID_NAME;
  bool created = false;
  if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
    if (res == FR_NO_FILE) {
      res = dir_register(&dj);
      created = true;
    } else if (res == FR_OK) {
      FFOBJID probe;
      memset(&probe, 0, sizeof probe);
      res = entry_object(&dj, &probe);
      if (res == FR_OK && (probe.attr & (AM_RDO | AM_DIR))) res = FR_DENIED;
      else if (res == FR_OK && (mode & FA_CREATE_NEW)) res = FR_EXIST;
    }
  } else if (res == FR_OK) {
    FFOBJID probe;
    memset(&probe, 0, sizeof probe);
    res = entry_object(&dj, &probe);
    if (res == FR_OK && (probe.attr & AM_DIR)) res = FR_NO_FILE;
    else if (res == FR_OK && (mode & FA_WRITE) && (probe.attr & AM_RDO)) res = FR_DENIED;
  }
  if (res != FR_OK) return res;

  memset(&fp->obj, 0, sizeof fp->obj);
  res = entry_object(&dj, &fp->obj);
  if (res != FR_OK) return res;
  if (!is_exfat(fs)) {
    fp->dir_sect = dj.sect;
    fp->dir_ofs = dj.dptr % kSectorSize;
  }
  fp->flag = (BYTE)(mode & (FA_READ | FA_WRITE));
  fp->err = 0;
  fp->fptr = 0;
  fp->sect = 0;
  fp->clust = 0;
  if ((mode & FA_CREATE_ALWAYS) && !created && (fp->obj.sclust != 0 || fp->obj.objsize != 0)) {
    // Overwrite: the entry first forgets its clusters, then they are freed.
    FFOBJID old = fp->obj;
    fp->obj.sclust = 0;
    fp->obj.objsize = 0;
    fp->obj.valid = 0;
    fp->obj.stat = 0;
    fp->obj.attr |= AM_ARC;
    res = store_entry(fp, false);
    if (res == FR_OK && old.sclust != 0) res = chain_remove(&old, old.sclust, 0);
    if (res == FR_OK) res = sync_fs(fs);
    if (res != FR_OK) return res;
  } else if (created) {
    res = sync_fs(fs);
    if (res != FR_OK) return res;
  }
  // Append starts at the end. If that seek fails, the handle is invalidated, even though a new
  // entry may already have been written.
  if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->obj.objsize > 0) {
    res = f_lseek(fp, fp->obj.objsize);
    if (res != FR_OK) {
      fp->obj.fs = nullptr;
      return res;
    }
  }
  return FR_OK;
}

FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br) {
  FATFS* fs;
  FRESULT res = start_transfer(fp, FA_READ, buff, br, &fs);
  if (res != FR_OK) return res;
  // Reads never go past objsize. If fptr lies beyond it after a seek, nothing is read.
  FSIZE_t remain = fp->obj.objsize - fp->fptr;
  if (fp->fptr > fp->obj.objsize) remain = 0;
  if (btr > remain) btr = (UINT)remain;
  BYTE* rbuff = (BYTE*)buff;
  while (btr > 0) {
    UINT rcnt;
    if (fp->fptr % kSectorSize == 0) {
      LBA_t sect;
      UINT csect;
      res = position_sector(fp, false, &sect, &csect);
      if (res != FR_OK) return abort_file(fp, res);
      UINT cc = btr / kSectorSize;
      if (cc > 0) {
        // A direct read stops at the end of the current cluster. For example, csect 2 with csize 4
        // reads at most 2 sectors, and the loop continues in the next cluster.
        if (csect + cc > fs->csize) cc = fs->csize - csect;
        if (disk_read(fs->pdrv, rbuff, sect, cc) != RES_OK) return abort_file(fp, FR_DISK_ERR);
        // The cached sector may hold unwritten data newer than the disk. If it lies within the
        // range just read, it is copied over its stale copy.
        if ((fp->flag & FA_DIRTY) && fp->sect - sect < cc) {
          memcpy(rbuff + (fp->sect - sect) * kSectorSize, fp->buf, kSectorSize);
        }
        rcnt = cc * kSectorSize;
        zero_beyond_valid(fp, rbuff, fp->fptr, rcnt);
        rbuff += rcnt;
        advance(fp, rcnt, br, &btr);
        continue;
      }
      res = load_buffer(fp, sect);
      if (res != FR_OK) return abort_file(fp, res);
    }
    UINT ofs = (UINT)(fp->fptr % kSectorSize);
    rcnt = kSectorSize - ofs;
    if (rcnt > btr) rcnt = btr;
    memcpy(rbuff, fp->buf + ofs, rcnt);
    zero_beyond_valid(fp, rbuff, fp->fptr, rcnt);
    rbuff += rcnt;
    advance(fp, rcnt, br, &btr);
  }
  return FR_OK;
}

FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw) {
  FATFS* fs;
  FRESULT res = start_transfer(fp, FA_WRITE, buff, bw, &fs);
  if (res != FR_OK) return res;
  // FAT file sizes are 32-bit, so the write is cut to end at 0xFFFFFFFF.
  if (!is_exfat(fs) && fp->fptr + btw > 0xFFFFFFFFull) btw = (UINT)(0xFFFFFFFFull - fp->fptr);
  const BYTE* wbuff = (const BYTE*)buff;
  while (btw > 0) {
    UINT wcnt;
    if (fp->fptr % kSectorSize == 0) {
      LBA_t sect;
      UINT csect;
      res = position_sector(fp, true, &sect, &csect);
      // A full volume ends the write early with FR_OK, and *bw reports how many bytes went out.
      if (res == FR_DENIED) break;  // volume full: report what was written
      if (res != FR_OK) return abort_file(fp, res);
      UINT cc = btw / kSectorSize;
      if (cc > 0) {
        if (csect + cc > fs->csize) cc = fs->csize - csect;
        if (disk_write(fs->pdrv, wbuff, sect, cc) != RES_OK) return abort_file(fp, FR_DISK_ERR);
        // The cached sector is refreshed from the data just written and marked clean, so a later
        // flush cannot write old bytes over it.
        if (fp->sect - sect < cc) {  // the buffered sector was overwritten
          memcpy(fp->buf, wbuff + (fp->sect - sect) * kSectorSize, kSectorSize);
          fp->flag &= (BYTE)~FA_DIRTY;
        }
        wcnt = cc * kSectorSize;
        wbuff += wcnt;
        advance(fp, wcnt, bw, &btw);
        if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
        continue;
      }
      if (fp->sect != sect) {
        res = flush_buffer(fp);
        if (res != FR_OK) return abort_file(fp, res);
        // A partial write into existing data needs the sector read first. A sector wholly past the
        // end of the file is simply claimed as the buffer.
        if (fp->fptr < fp->obj.objsize) {
          fp->sect = 0;
          res = load_buffer(fp, sect);
          if (res != FR_OK) return abort_file(fp, res);
        }
        fp->sect = sect;
      }
    }
    UINT ofs = (UINT)(fp->fptr % kSectorSize);
    wcnt = kSectorSize - ofs;
    if (wcnt > btw) wcnt = btw;
    memcpy(fp->buf + ofs, wbuff, wcnt);
    fp->flag |= FA_DIRTY | FA_MODIFIED;
    wbuff += wcnt;
    advance(fp, wcnt, bw, &btw);
    if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
  }
  // Data written past the valid length is real data, so the valid length is moved up to the new
  // size.
  if (fp->obj.valid < fp->obj.objsize && (fp->flag & FA_MODIFIED)) fp->obj.valid = fp->obj.objsize;
  return FR_OK;
}

FRESULT f_sync(FIL* fp) {
  FATFS* fs;
  FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
  if (res != FR_OK) return res;
  // An unmodified file needs no disk access.
  if (!(fp->flag & FA_MODIFIED)) return FR_OK;
  res = flush_buffer(fp);
  if (res != FR_OK) return res;
  // After a flush everything up to objsize is on disk, so the whole size counts as valid.
  fp->obj.valid = fp->obj.objsize;
  res = store_entry(fp, true);
  if (res == FR_OK) res = sync_fs(fs);
  if (res == FR_OK) fp->flag &= (BYTE)~FA_MODIFIED;
  return res;
}

FRESULT f_close(FIL* fp) {
  FRESULT res = f_sync(fp);
  // On a disk error the handle stays open, so f_sync or f_close can be tried again.
  if (res == FR_OK || res == FR_INVALID_OBJECT) {
    if (fp) fp->obj.fs = nullptr;
  }
  return res;
}

// Moves fptr to ofs. Read-only handles are clamped to the file size. Writable handles grow the
// chain and the size when ofs lies past the end, stopping at the end of the last cluster if the
// volume fills.
FRESULT f_lseek(FIL* fp, FSIZE_t ofs) {
  FATFS* fs;
  FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
  if (res != FR_OK) return res;
  if (fp->err) return (FRESULT)fp->err;
  bool write = (fp->flag & FA_WRITE) != 0;
  if (ofs > fp->obj.objsize && !write) ofs = fp->obj.objsize;
  if (!is_exfat(fs) && ofs > 0xFFFFFFFFull) ofs = 0xFFFFFFFFull;
  FSIZE_t ifptr = fp->fptr;
  fp->fptr = 0;
  LBA_t nsect = 0;
  if (ofs > 0) {
    DWORD bcs = cluster_bytes(fs);
    DWORD clst;
    // When the target is in the same cluster as the current position or a later one, the walk
    // starts from the current cluster. Example: bcs 4096, ifptr 5000 and ofs 9000 give 8999/4096 =
    // 2 and 4999/4096 = 1, so fptr becomes 4096, ofs 4904, and one more link is followed.
    if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
      fp->fptr = (ifptr - 1) & ~(FSIZE_t)(bcs - 1);
      ofs -= fp->fptr;
      clst = fp->clust;
    } else {
      clst = fp->obj.sclust;
      if (clst == 0 && write) {
        res = chain_create(&fp->obj, 0, &clst);
        if (res == FR_DENIED) clst = 0;
        else if (res != FR_OK) return abort_file(fp, res);
        fp->obj.sclust = clst;
      }
      fp->clust = clst;
    }
    if (clst != 0) {
      // No chain, grown or not, has more links than the volume has clusters; more means a loop.
      for (DWORD steps = 0; ofs > bcs; steps++) {
        if (steps >= fs->n_fatent - 2) return abort_file(fp, FR_INT_ERR);
        ofs -= bcs;
        fp->fptr += bcs;
        DWORD nxt;
        res = chain_next(&fp->obj, clst, &nxt);
        if (res != FR_OK) return abort_file(fp, res);
        if (nxt == 0) {
          if (!write) return abort_file(fp, FR_INT_ERR);
          res = chain_create(&fp->obj, clst, &nxt);
          if (res == FR_DENIED) {  // volume full: stop at the end of the last cluster
            ofs = 0;
            break;
          }
          if (res != FR_OK) return abort_file(fp, res);
        }
        clst = nxt;
        fp->clust = clst;
      }
      fp->fptr += ofs;
      if (ofs % kSectorSize) {
        nsect = clst2sect(fs, clst);
        if (nsect == 0) return abort_file(fp, FR_INT_ERR);
        nsect += (LBA_t)(ofs / kSectorSize);
      }
    }
  }
  // Seeking past the end counts as a write. The size grows, and the gap counts as valid data.
  if (fp->fptr > fp->obj.objsize) {
    fp->obj.objsize = fp->fptr;
    fp->obj.valid = fp->obj.objsize;
    fp->flag |= FA_MODIFIED;
  }
  // The buffer is loaded only for a position inside a sector. At a sector boundary, the next
  // transfer loads it through position_sector.
  if (fp->fptr % kSectorSize && nsect != fp->sect) {
    res = load_buffer(fp, nsect);
    if (res != FR_OK) return abort_file(fp, res);
  }
  return FR_OK;
}

// Cuts the file at fptr. At 0 the whole chain is freed. Otherwise the clusters after fp->clust,
// the cluster holding the last kept byte, are freed.
FRESULT f_truncate(FIL* fp) {
  FATFS* fs;
  FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
  if (res != FR_OK) return res;
  if (fp->err) return (FRESULT)fp->err;
  if (!(fp->flag & FA_WRITE)) return FR_DENIED;
  if (fp->fptr >= fp->obj.objsize) return FR_OK;
  res = flush_buffer(fp);
  if (res != FR_OK) return abort_file(fp, res);
  if (fp->fptr == 0) {
    if (fp->obj.sclust != 0) res = chain_remove(&fp->obj, fp->obj.sclust, 0);
    fp->obj.sclust = 0;
    fp->obj.stat = 0;
  } else {
    DWORD ncl;
    res = chain_next(&fp->obj, fp->clust, &ncl);
    if (res == FR_OK && ncl != 0) res = chain_remove(&fp->obj, ncl, fp->clust);
  }
  if (res != FR_OK) return abort_file(fp, res);
  fp->obj.objsize = fp->fptr;
  if (fp->obj.valid > fp->obj.objsize) fp->obj.valid = fp->obj.objsize;
  fp->flag |= FA_MODIFIED;
  return FR_OK;
}
