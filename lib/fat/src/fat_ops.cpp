// Directory and path operations: opendir/readdir/closedir, stat, unlink, mkdir.
#include "fat_i.h"

using namespace fat;

namespace {

// Mounts the volume of `path` (for changing it when `write`) and looks the rest of the path up in
// `dj`: a mount failure, or follow_path's result.
FRESULT mount_and_follow(const TCHAR* path, bool write, DIR* dj, FATFS** fs) {
  FRESULT res = mount_volume(&path, fs, write);
  if (res != FR_OK) return res;
  memset(dj, 0, sizeof *dj);
  dj->obj.fs = *fs;
  return follow_path(dj, path);
}

// The entry `path` names, in `dj`; the root has none and is an invalid name here.
FRESULT find_entry(const TCHAR* path, bool write, DIR* dj, FATFS** fs) {
  FRESULT res = mount_and_follow(path, write, dj, fs);
  if (res != FR_OK) return res;
  return (dj->fn[11] & NS_NONAME) ? FR_INVALID_NAME : FR_OK;
}

}  // namespace

FRESULT f_opendir(DIR* dp, const TCHAR* path) {
  if (dp == nullptr) return FR_INVALID_OBJECT;
  FATFS* fs;
  FRESULT res = mount_volume(&path, &fs, false);
  if (res != FR_OK) {
    dp->obj.fs = nullptr;
    return res;
  }
  memset(dp, 0, sizeof *dp);
  dp->obj.fs = fs;
  res = follow_path(dp, path);
  if (res == FR_OK && !(dp->fn[11] & NS_NONAME)) {
    FFOBJID sub;
    memset(&sub, 0, sizeof sub);
    res = entry_object(dp, &sub);
    if (res == FR_OK && !(sub.attr & AM_DIR)) res = FR_NO_PATH;
    if (res == FR_OK) dp->obj = sub;
  }
  if (res == FR_OK) res = dir_sdi(dp, 0);
  if (res == FR_NO_FILE) res = FR_NO_PATH;
  if (res != FR_OK) dp->obj.fs = nullptr;
  return res;
}

FRESULT f_closedir(DIR* dp) {
  FRESULT res = validate(dp ? &dp->obj : nullptr, nullptr);
  if (res == FR_OK) dp->obj.fs = nullptr;
  return res;
}

FRESULT f_readdir(DIR* dp, FILINFO* fno) {
  FRESULT res = validate(dp ? &dp->obj : nullptr, nullptr);
  if (res != FR_OK) return res;
  if (fno == nullptr) return dir_sdi(dp, 0);
  res = dir_read(dp, false);
  if (res == FR_NO_FILE) {
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    return FR_OK;
  }
  if (res != FR_OK) return res;
  get_fileinfo(dp, fno);
  res = dir_next(dp, false);
  return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_stat(const TCHAR* path, FILINFO* fno) {
  FATFS* fs;
  DIR dj;
  FRESULT res = find_entry(path, false, &dj, &fs);
  if (res != FR_OK) return res;
  if (fno) get_fileinfo(&dj, fno);
  return FR_OK;
}

FRESULT f_unlink(const TCHAR* path) {
  FATFS* fs;
  DIR dj;
  FRESULT res = find_entry(path, true, &dj, &fs);
  if (res != FR_OK) return res;
  FFOBJID obj;
  memset(&obj, 0, sizeof obj);
  res = entry_object(&dj, &obj);
  if (res != FR_OK) return res;
  if (obj.attr & AM_RDO) return FR_DENIED;
  if (obj.attr & AM_DIR) {
    DIR sub;
    memset(&sub, 0, sizeof sub);
    sub.obj = obj;
    res = dir_sdi(&sub, 0);
    if (res == FR_OK) res = dir_read(&sub, false);
    if (res == FR_OK) return FR_DENIED;  // not empty
    if (res != FR_NO_FILE) return res;
    // dir_read of an exFAT directory may have replaced the entry set; load it again.
    if (fs->fs_type == FS_EXFAT) {
      res = dir_sdi(&dj, dj.blk_ofs);
      if (res == FR_OK) res = load_xdir(&dj);
      if (res != FR_OK) return res;
    }
  }
  res = dir_remove(&dj);
  if (res == FR_OK && obj.sclust != 0) res = chain_remove(&obj, obj.sclust, 0);
  FRESULT sres = sync_fs(fs);
  return res != FR_OK ? res : sres;
}

FRESULT f_mkdir(const TCHAR* path) {
  FATFS* fs;
  DIR dj;
  FRESULT res = mount_and_follow(path, true, &dj, &fs);
  if (res == FR_OK) return (dj.fn[11] & NS_NONAME) ? FR_INVALID_NAME : FR_EXIST;
  if (res != FR_NO_FILE) return res;

  FFOBJID sobj;
  memset(&sobj, 0, sizeof sobj);
  sobj.fs = fs;
  DWORD dcl;
  res = chain_create(&sobj, 0, &dcl);
  if (res != FR_OK) return res;
  sobj.sclust = dcl;
  // An exFAT run without FAT entries is only as long as its size says: the clean-up below needs it.
  sobj.objsize = cluster_bytes(fs);
  res = clear_cluster(fs, dcl);
  if (res == FR_OK && fs->fs_type != FS_EXFAT) {
    // The dot entries; ".." of a directory in the root names cluster 0.
    res = move_window(fs, clst2sect(fs, dcl));
    if (res == FR_OK) {
      BYTE* d = fs->win;
      memset(d, ' ', 11);
      d[DIR_Attr] = AM_DIR;
      st16(d + DIR_WrtTime, kFixedTime);
      st16(d + DIR_WrtTime + 2, kFixedDate);
      st16(d + DIR_CrtTime + 2, kFixedDate);
      st16(d + DIR_LstAccDate, kFixedDate);
      memcpy(d + kDirEntrySize, d, kDirEntrySize);
      d[0] = '.';
      st_clust(fs, d, dcl);
      d[kDirEntrySize] = '.';
      d[kDirEntrySize + 1] = '.';
      DWORD pcl = dj.obj.sclust;
      if (fs->fs_type == FS_FAT32 && pcl == fs->dirclust) pcl = 0;
      st_clust(fs, d + kDirEntrySize, pcl);
      fs->wflag = 1;
    }
  }
  if (res == FR_OK) res = dir_register(&dj);
  if (res == FR_OK) {
    if (fs->fs_type == FS_EXFAT) {
      BYTE* buf = fs->dirbuf;
      st16(buf + XDIR_Attr, AM_DIR);
      st32(buf + XDIR_FstClus, dcl);
      st64(buf + XDIR_ValidFileSize, cluster_bytes(fs));
      st64(buf + XDIR_FileSize, cluster_bytes(fs));
      buf[XDIR_GenFlags] = (BYTE)(0x01 | (sobj.stat & kStatNoChain));
      res = store_xdir(&dj);
    } else {
      BYTE* d = dir_ptr(&dj);
      if (d == nullptr) {
        res = FR_DISK_ERR;
      } else {
        d[DIR_Attr] = AM_DIR;
        st_clust(fs, d, dcl);
        fs->wflag = 1;
      }
    }
  }
  if (res != FR_OK) {
    // Give the new cluster back; when even that fails the volume is left with a lost cluster,
    // which the caller hears about instead of the first failure.
    FRESULT undo = chain_remove(&sobj, dcl, 0);
    if (undo == FR_OK) undo = sync_fs(fs);
    return undo != FR_OK ? undo : res;
  }
  return sync_fs(fs);
}
