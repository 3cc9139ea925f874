// Volumes: the sector window, finding and checking the boot sector, mounting, free space, labels.
#include "fat_i.h"

namespace fat {
namespace {

// One slot per logical drive number, indexed by what get_ldnumber returns. f_mount fills it, and
// mount_volume, volume_object and volume_forget read it.
FATFS* g_volumes[FF_VOLUMES];
// Raised on each successful mount and copied into fs->id. validate then refuses any object whose
// id differs from its volume's current id.
WORD g_mount_id;

// Result of checking one candidate sector. kBootOther means a sector with the end signature that
// is neither boot record; at sector 0 it is read as a partition table.
enum BootKind { kBootFat, kBootExfat, kBootOther, kBootNone, kBootDiskErr };

// Reads sector `sect` into the window and classifies it. Clearing wflag and winsect first drops
// any pending window state and forces a fresh read. The exFAT name test runs before the 0xAA55
// test, so an exFAT sector is accepted without that word. A FAT boot record needs all of these: a
// jump opcode, 512-byte sectors, a nonzero power-of-two cluster size (spc 8 gives 8 & 7 == 0 and
// passes, spc 6 gives 6 & 5 != 0 and fails), a nonzero reserved count, and one or two FATs.
BootKind check_boot(FATFS* fs, LBA_t sect) {
  fs->wflag = 0;
  fs->winsect = kNoSector;
  if (move_window(fs, sect) != FR_OK) return kBootDiskErr;
  const BYTE* b = fs->win;
  if (memcmp(b + 3, "EXFAT   ", 8) == 0) return kBootExfat;
  if (ld16(b + 510) != 0xAA55) return kBootNone;
  BYTE spc = b[13];
  if ((b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8) && ld16(b + 11) == 512 && spc != 0 &&
      (spc & (spc - 1)) == 0 && ld16(b + 14) != 0 && (b[16] == 1 || b[16] == 2)) {
    return kBootFat;
  }
  return kBootOther;
}

// Walks the root directory, at most 4096 entries, stopping at a zero type byte. It takes the first
// allocation-bitmap entry whose low flag bit is clear. The bitmap must start at a valid cluster,
// fit inside the heap, and hold one bit per data cluster rounded up: n_fatent 1002 gives 1000
// clusters, so need is 125 bytes. If no entry qualifies, the result is FR_NO_FILESYSTEM; read
// errors pass through.
FRESULT find_exfat_bitmap(FATFS* fs) {
  DIR dj;
  memset(&dj, 0, sizeof dj);
  dj.obj.fs = fs;
  root_object(fs, &dj.obj);
  FRESULT res = dir_sdi(&dj, 0);
  for (UINT n = 0; res == FR_OK && n < 4096; n++) {
    BYTE* d = dir_ptr(&dj);
    if (d == nullptr) return FR_DISK_ERR;
    if (d[0] == 0) break;
    if (d[0] == ET_BITMAP && (d[1] & 1) == 0) {
      DWORD cl = ld32(d + 20);
      QWORD len = ld64(d + 24);
      QWORD need = ((QWORD)fs->n_fatent - 2 + 7) / 8;
      QWORD nclst = (len + cluster_bytes(fs) - 1) / cluster_bytes(fs);
      if (cl < 2 || cl >= fs->n_fatent || len < need || (QWORD)cl + nclst > fs->n_fatent) return FR_NO_FILESYSTEM;
      fs->bitclust = cl;
      fs->bitbase = clst2sect(fs, cl);
      return FR_OK;
    }
    res = dir_next(&dj, false);
  }
  return (res == FR_OK || res == FR_NO_FILE) ? FR_NO_FILESYSTEM : res;
}

// Where a volume may lie: the sectors of its partition (or of the whole drive for a volume at
// sector 0) and of the drive. A boot sector is outside data; one that claims more sectors than it
// has would let writes to its far end land in the next partition or off the medium.
struct Room {
  QWORD partition;  // ~0 when the volume has no partition entry
  QWORD drive;      // ~0 when the drive does not tell its size
};

// Records the reason in fs->refusal, so a caller can tell refusals apart even though each one
// returns FR_NO_FILESYSTEM.
FRESULT refuse(FATFS* fs, FREFUSAL why) {
  fs->refusal = (BYTE)why;
  return FR_NO_FILESYSTEM;
}

// Checks the size against the partition first, then the end against the drive; a limit left at ~0
// rejects nothing. Example: bsect 2048 and 524288 sectors on a 526335-sector drive ends at 526336,
// which is refused as beyond the drive.
FRESULT check_room(FATFS* fs, LBA_t bsect, QWORD vol_sectors, const Room& room) {
  if (vol_sectors > room.partition) return refuse(fs, FREF_BEYOND_PARTITION);
  if ((QWORD)bsect + vol_sectors > room.drive) return refuse(fs, FREF_BEYOND_DRIVE);
  return FR_OK;
}

// Validates the exFAT boot sector in the window and fills fs only after every geometry test
// passes. The tests: bytes 11..63 zero, fixed revision and sector-shift bytes, cluster shift at
// most 16, one or two FATs. The FAT area must end by the heap, the heap's clusters must fit the
// volume, and the FAT needs room for nclst + 2 four-byte entries. Example: fat_len 8 gives 8 * 128
// = 1024 entries, so at most 1022 clusters.
FRESULT parse_exfat(FATFS* fs, LBA_t bsect, const Room& room) {
  const BYTE* b = fs->win;
  for (UINT i = 11; i < 64; i++) {
    if (b[i] != 0) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  }
  if (ld16(b + 104) >> 8 != 1 || b[108] != 9 || b[109] > 16 || b[110] < 1 || b[110] > 2) {
    return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  }
  // A shift of 16 (32 MiB clusters) is legal exFAT, but 65536 sectors do not fit the 16-bit
  // sectors-per-cluster count every cluster computation uses: taken as 0 it would make directory
  // walks step through the FAT without moving. Such a volume is refused, not mounted wrongly.
  if (b[109] > 15) return refuse(fs, FREF_CLUSTER_TOO_LARGE);
  QWORD vol_len = ld64(b + 72);
  if (vol_len == 0 || vol_len >= 0x100000000ull) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  DWORD fat_ofs = ld32(b + 80), fat_len = ld32(b + 84), heap = ld32(b + 88), nclst = ld32(b + 92);
  DWORD csize = 1u << b[109];
  if (fat_ofs < 24 || fat_len == 0 || nclst == 0 || nclst > 0xFFFFFFF5u - 2 ||
      (QWORD)fat_ofs + (QWORD)fat_len * b[110] > heap || (QWORD)heap + (QWORD)nclst * csize > vol_len ||
      (QWORD)fat_len * (kSectorSize / 4) < (QWORD)nclst + 2 || (QWORD)bsect + vol_len > 0x100000000ull) {
    return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  }
  FRESULT res = check_room(fs, bsect, vol_len, room);
  if (res != FR_OK) return res;
  fs->n_fats = 1;  // the second FAT of TexFAT is never active here
  fs->csize = (WORD)csize;
  fs->n_fatent = nclst + 2;
  fs->fsize = fat_len;
  fs->volbase = bsect;
  fs->fatbase = bsect + fat_ofs;
  fs->database = bsect + heap;
  fs->vol_sectors = (DWORD)vol_len;
  fs->n_rootdir = 0;
  fs->dirclust = ld32(b + 96);
  if (fs->dirclust < 2 || fs->dirclust >= fs->n_fatent) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  fs->dirbase = clst2sect(fs, fs->dirclust);
  fs->fs_type = FS_EXFAT;  // provisional: needed by the directory walk below
  res = find_exfat_bitmap(fs);
  // Cleared straight after the walk, so a bitmap failure leaves the volume unmounted; the type is
  // set again only on success.
  fs->fs_type = 0;
  if (res == FR_NO_FILESYSTEM) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  if (res != FR_OK) return res;
  fs->fs_type = FS_EXFAT;
  return FR_OK;
}

// Validates a FAT12/16/32 boot sector, using each 32-bit field when its 16-bit form is zero. The
// system area is reserved + FATs + root-directory sectors (16 entries per sector): rsv 1, fsize 3,
// 2 FATs and 224 root entries give 1 + 6 + 14 = 21. The type comes only from the cluster count: up
// to 4084 is FAT12, up to 65524 is FAT16, otherwise FAT32.
FRESULT parse_fat(FATFS* fs, LBA_t bsect, const Room& room) {
  const BYTE* b = fs->win;
  DWORD fsize = ld16(b + 22);
  if (fsize == 0) fsize = ld32(b + 36);
  DWORD tsect = ld16(b + 19);
  if (tsect == 0) tsect = ld32(b + 32);
  WORD rsv = ld16(b + 14), nrootdir = ld16(b + 17);
  BYTE nfats = b[16], csize = b[13];
  if (fsize == 0 || tsect == 0 || nrootdir % 16 != 0) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  QWORD sysect = (QWORD)rsv + (QWORD)fsize * nfats + nrootdir / 16;
  if (sysect >= tsect) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  // csize is nonzero here because check_boot accepted only nonzero powers of two.
  DWORD nclst = (DWORD)((tsect - sysect) / csize);
  if (nclst == 0 || nclst > 0x0FFFFFF5) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  BYTE type = nclst <= 4084 ? FS_FAT12 : nclst <= 65524 ? FS_FAT16 : FS_FAT32;
  if ((QWORD)bsect + tsect > 0x100000000ull) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  FRESULT res = check_room(fs, bsect, tsect, room);
  if (res != FR_OK) return res;
  fs->n_fatent = nclst + 2;
  fs->csize = csize;
  fs->n_fats = nfats;
  fs->fsize = fsize;
  fs->volbase = bsect;
  fs->fatbase = bsect + rsv;
  fs->database = (LBA_t)(bsect + sysect);
  fs->vol_sectors = tsect;
  fs->n_rootdir = nrootdir;
  QWORD need;
  if (type == FS_FAT32) {
    // FAT32 has no fixed root area and a zero word at 42; its root is a cluster chain that starts
    // at the cluster read from offset 44.
    if (nrootdir != 0 || ld16(b + 42) != 0) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
    fs->dirclust = ld32(b + 44);
    if (fs->dirclust < 2 || fs->dirclust >= fs->n_fatent) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
    fs->dirbase = clst2sect(fs, fs->dirclust);
    need = (QWORD)fs->n_fatent * 4;
  } else {
    if (nrootdir == 0) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
    fs->dirclust = 0;
    fs->dirbase = fs->fatbase + fsize * nfats;
    // FAT12 entries take 1.5 bytes, rounded up: 1001 entries need (3003 + 1) / 2 = 1502 bytes.
    need = type == FS_FAT16 ? (QWORD)fs->n_fatent * 2 : ((QWORD)fs->n_fatent * 3 + 1) / 2;
  }
  if ((QWORD)fsize * kSectorSize < need) return refuse(fs, FREF_DAMAGED_BOOT_SECTOR);
  // Unknown counts; f_getfree recounts whenever free_clst exceeds n_fatent - 2.
  fs->free_clst = 0xFFFFFFFF;
  fs->last_clst = 0xFFFFFFFF;
  fs->fsi_flag = 0x80;  // no FSInfo to maintain
  if (type == FS_FAT32) {
    WORD fsi = ld16(b + 48);
    // The FSInfo sector must lie inside the reserved area. Its values are taken only when all
    // three signature words match and each value is in range; otherwise they stay unknown.
    if (fsi != 0 && fsi < rsv) {
      fs->fsi_flag = 0;
      if (move_window(fs, bsect + fsi) == FR_OK && ld32(fs->win) == 0x41615252 &&
          ld32(fs->win + 484) == 0x61417272 && ld32(fs->win + 508) == 0xAA550000) {
        DWORD nf = ld32(fs->win + 488), nx = ld32(fs->win + 492);
        if (nf <= fs->n_fatent - 2) fs->free_clst = nf;
        if (nx >= 2 && nx < fs->n_fatent) fs->last_clst = nx;
      }
    }
  }
  fs->fs_type = type;
  return FR_OK;
}

}  // namespace

// Writes the dirty window back. The unsigned difference s - fatbase wraps to a huge value below
// the FAT, so one comparison selects only sectors of the first FAT. Those sectors are written
// again fsize sectors later when two FATs are in use.
FRESULT sync_window(FATFS* fs) {
  if (!fs->wflag) return FR_OK;
  LBA_t s = fs->winsect;
  if (disk_write(fs->pdrv, fs->win, s, 1) != RES_OK) return FR_DISK_ERR;
  fs->wflag = 0;
  if (fs->fs_type != FS_EXFAT && s - fs->fatbase < fs->fsize && fs->n_fats == 2) {
    if (disk_write(fs->pdrv, fs->win, s + fs->fsize, 1) != RES_OK) return FR_DISK_ERR;
  }
  return FR_OK;
}

// Flushes a dirty window before reading, so pending changes are not lost. On a read failure
// winsect becomes kNoSector, so the next call rereads instead of trusting the buffer.
FRESULT move_window(FATFS* fs, LBA_t sect) {
  if (sect == fs->winsect) return FR_OK;
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  if (disk_read(fs->pdrv, fs->win, sect, 1) != RES_OK) {
    fs->winsect = kNoSector;
    return FR_DISK_ERR;
  }
  fs->winsect = sect;
  return FR_OK;
}

// Flushes the window, then rebuilds FSInfo when fsi_flag is 1. It reads the boot sector for
// FSInfo's offset, fills the window from zeros, and retargets winsect to volbase + fsi so
// sync_window writes it there. CTRL_SYNC is issued last.
FRESULT sync_fs(FATFS* fs) {
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
    WORD fsi = 0;
    if (move_window(fs, fs->volbase) != FR_OK) return FR_DISK_ERR;
    fsi = ld16(fs->win + 48);
    memset(fs->win, 0, kSectorSize);
    st32(fs->win, 0x41615252);
    st32(fs->win + 484, 0x61417272);
    st32(fs->win + 488, fs->free_clst);
    st32(fs->win + 492, fs->last_clst);
    st32(fs->win + 508, 0xAA550000);
    fs->winsect = fs->volbase + fsi;
    fs->wflag = 1;
    res = sync_window(fs);
    if (res != FR_OK) return res;
    fs->fsi_flag = 0;
  }
  if (disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
  return FR_OK;
}

// Scans to the first ':', '/', '\\' or end. Without a colon before that point, the result is
// volume 0 and the path is unchanged. "0:/x" returns 0 and leaves "/x"; "12:x" and a null path
// return -1.
int get_ldnumber(const TCHAR** path) {
  const TCHAR* p = *path;
  if (p == nullptr) return -1;
  const TCHAR* q = p;
  while (*q && *q != ':' && *q != '/' && *q != '\\') q++;
  if (*q != ':') return 0;
  if (q - p != 1 || p[0] < '0' || p[0] >= '0' + FF_VOLUMES) return -1;
  *path = q + 1;
  return p[0] - '0';
}

FATFS* volume_object(int vol) { return (vol >= 0 && vol < FF_VOLUMES) ? g_volumes[vol] : nullptr; }

// Only marks the volume unmounted, so its next use goes through a full mount.
void volume_forget(int vol) {
  if (g_volumes[vol]) g_volumes[vol]->fs_type = 0;
}

// Reuses a mount while the type is set and the disk reports no STA_NOINIT; otherwise it
// initializes the disk and reparses. Partition 0 means automatic: sector 0 is tried as a volume,
// and a signed non-boot sector is scanned as a table. Partitions 1..4 must come from a signed
// table at sector 0 whose entry has a nonzero type byte.
FRESULT mount_volume(const TCHAR** path, FATFS** rfs, bool write) {
  *rfs = nullptr;
  int vol = get_ldnumber(path);
  if (vol < 0) return FR_INVALID_DRIVE;
  FATFS* fs = g_volumes[vol];
  if (fs == nullptr) return FR_NOT_ENABLED;
  *rfs = fs;
  if (fs->fs_type != 0) {
    DSTATUS st = disk_status(fs->pdrv);
    if (!(st & STA_NOINIT)) {
      if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
      return FR_OK;
    }
  }
  fs->fs_type = 0;
  fs->pdrv = VolToPart[vol].pd;
  fs->ldrv = (BYTE)vol;
  DSTATUS st = disk_initialize(fs->pdrv);
  if (st & STA_NOINIT) return FR_NOT_READY;
  if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;

  fs->refusal = FREF_NONE;
  BYTE part = VolToPart[vol].pt;
  LBA_t bsect = 0;
  // Unbounded until known; the drive size is used only when the ioctl succeeds.
  Room room = {~0ull, ~0ull};
  LBA_t drive_sectors = 0;
  if (disk_ioctl(fs->pdrv, GET_SECTOR_COUNT, &drive_sectors) == RES_OK) room.drive = drive_sectors;
  BootKind kind;
  if (part == 0) {
    kind = check_boot(fs, 0);
    if (kind == kBootOther) {  // a partition table: take the first partition that holds a volume
      LBA_t starts[4], sizes[4];
      for (UINT i = 0; i < 4; i++) {
        starts[i] = ld32(fs->win + 446 + 16 * i + 8);
        sizes[i] = ld32(fs->win + 446 + 16 * i + 12);
      }
      for (UINT i = 0; i < 4; i++) {
        if (starts[i] == 0) continue;
        kind = check_boot(fs, starts[i]);
        if (kind == kBootFat || kind == kBootExfat || kind == kBootDiskErr) {
          bsect = starts[i];
          room.partition = sizes[i];
          break;
        }
      }
    }
  } else {
    if (part > 4) return FR_INVALID_DRIVE;
    kind = check_boot(fs, 0);
    if (kind == kBootDiskErr) return FR_DISK_ERR;
    if (ld16(fs->win + 510) != 0xAA55 || kind == kBootExfat || kind == kBootFat) {
      fs->refusal = FREF_NO_BOOT_SECTOR;
      return FR_NO_FILESYSTEM;
    }
    const BYTE* pte = fs->win + 446 + 16 * (part - 1);
    if (pte[4] == 0 || ld32(pte + 8) == 0) {
      fs->refusal = FREF_NO_BOOT_SECTOR;
      return FR_NO_FILESYSTEM;
    }
    bsect = ld32(pte + 8);
    room.partition = ld32(pte + 12);
    kind = check_boot(fs, bsect);
  }
  if (kind == kBootDiskErr) return FR_DISK_ERR;
  if (kind != kBootFat && kind != kBootExfat) {
    fs->refusal = FREF_NO_BOOT_SECTOR;
    return FR_NO_FILESYSTEM;
  }

  // Reset before parsing so exFAT, which never touches them, starts with unknown counts and no
  // FSInfo.
  fs->free_clst = 0xFFFFFFFF;
  fs->last_clst = 0xFFFFFFFF;
  fs->fsi_flag = 0x80;
  FRESULT res = kind == kBootExfat ? parse_exfat(fs, bsect, room) : parse_fat(fs, bsect, room);
  if (res != FR_OK) {
    fs->fs_type = 0;
    return res;
  }
  // An id is assigned only after a successful parse, which makes objects from earlier mounts
  // stale.
  fs->id = ++g_mount_id;
  return FR_OK;
}

// An object is valid only if its volume is mounted, still carries the id the object was opened
// with, and its disk is initialized.
FRESULT validate(const FFOBJID* obj, FATFS** rfs) {
  if (rfs) *rfs = nullptr;
  if (obj == nullptr || obj->fs == nullptr || obj->fs->fs_type == 0 || obj->id != obj->fs->id) {
    return FR_INVALID_OBJECT;
  }
  if (disk_status(obj->fs->pdrv) & STA_NOINIT) return FR_INVALID_OBJECT;
  if (rfs) *rfs = obj->fs;
  return FR_OK;
}

}  // namespace fat

using namespace fat;

// Unmounts any volume in the slot and resets the new one, so its first use parses the disk afresh.
// A null fs just empties the slot. With opt 1 it mounts at once; rp is reset because get_ldnumber
// advanced it.
FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt) {
  const TCHAR* rp = path ? path : "";
  int vol = get_ldnumber(&rp);
  if (vol < 0) return FR_INVALID_DRIVE;
  if (g_volumes[vol]) g_volumes[vol]->fs_type = 0;
  if (fs) {
    fs->fs_type = 0;
    fs->refusal = FREF_NONE;
    fs->wflag = 0;
    fs->winsect = kNoSector;
  }
  g_volumes[vol] = fs;
  if (fs == nullptr || opt != 1) return FR_OK;
  FATFS* mfs;
  rp = path ? path : "";
  return mount_volume(&rp, &mfs, false);
}

FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs) {
  FATFS* fs;
  FRESULT res = mount_volume(&path, &fs, false);
  if (res != FR_OK) return res;
  if (fatfs) *fatfs = fs;
  // free_clst above n_fatent - 2 means unknown, so the count is done once and cached. FSInfo is
  // marked dirty only on FAT32 volumes that have one.
  if (fs->free_clst > fs->n_fatent - 2) {
    DWORD n;
    res = count_free(fs, &n);
    if (res != FR_OK) return res;
    fs->free_clst = n;
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag != 0x80) fs->fsi_flag = 1;
  }
  if (nclst) *nclst = fs->free_clst;
  return FR_OK;
}

namespace {

// The label entry of the root directory: FR_OK with dj on it, FR_NO_FILE when there is none.
FRESULT find_label(FATFS* fs, DIR* dj) {
  memset(dj, 0, sizeof *dj);
  dj->obj.fs = fs;
  root_object(fs, &dj->obj);
  FRESULT res = dir_sdi(dj, 0);
  if (res == FR_OK) res = dir_read(dj, true);
  return res;
}

// Offset of the label field in the FAT boot sector, which differs between FAT32 and FAT12/16
// layouts.
LBA_t fat_label_offset(const FATFS* fs) { return fs->fs_type == FS_FAT32 ? 71 : 43; }

}  // namespace

// The label buffer is emptied first and stays empty when no label entry exists. For exFAT the
// entry holds a character count at byte 1, capped at 11, then UTF-16 units. For FAT it holds 11
// OEM bytes with trailing spaces trimmed. The UTF-8 result may take up to 34 bytes.
FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn) {
  FATFS* fs;
  FRESULT res = mount_volume(&path, &fs, false);
  if (res != FR_OK) return res;
  if (label) {
    DIR dj;
    res = find_label(fs, &dj);
    label[0] = 0;
    if (res == FR_OK) {
      BYTE* d = dir_ptr(&dj);
      if (d == nullptr) return FR_DISK_ERR;
      WCHAR w[11];
      UINT n = 0;
      if (fs->fs_type == FS_EXFAT) {
        UINT cnt = d[1] > 11 ? 11 : d[1];
        for (; n < cnt; n++) w[n] = ld16(d + 2 + 2 * n);
      } else {
        for (; n < 11; n++) w[n] = oem2uni(d[n]);
        while (n > 0 && w[n - 1] == ' ') n--;
      }
      utf16_to_utf8(w, n, label, 34);
    } else if (res != FR_NO_FILE) {
      return res;
    }
    res = FR_OK;
  }
  if (vsn) {
    res = move_window(fs, fs->volbase);
    if (res != FR_OK) return res;
    *vsn = ld32(fs->win + (fs->fs_type == FS_EXFAT ? 100 : fs->fs_type == FS_FAT32 ? 67 : 39));
  }
  return res;
}

// mount_volume advances label past its drive prefix. Each character must decode to a single UTF-16
// unit and not be a control character, DEL or listed punctuation; a twelfth character is refused.
// For FAT the label is uppercased and mapped to OEM, and a first byte equal to DDEM is refused
// because that marks a deleted entry.
FRESULT f_setlabel(const TCHAR* label) {
  FATFS* fs;
  FRESULT res = mount_volume(&label, &fs, true);
  if (res != FR_OK) return res;
  WCHAR w[11];
  UINT n = 0;
  while (*label) {
    WCHAR u[2];
    UINT k = utf8_decode(&label, u);
    if (k != 1 || u[0] < 0x20 || u[0] == 0x7F || strchr("\"*+,./:;<=>?[\\]|", (int)u[0]) != nullptr) {
      return FR_INVALID_NAME;
    }
    if (n >= 11) return FR_INVALID_NAME;
    w[n++] = u[0];
  }
  while (n > 0 && w[n - 1] == ' ') n--;
  BYTE fatlab[11];
  memset(fatlab, ' ', 11);
  if (fs->fs_type != FS_EXFAT) {
    for (UINT i = 0; i < n; i++) {
      BYTE b = uni2oem(wtoupper(w[i]));
      if (b == 0) return FR_INVALID_NAME;
      fatlab[i] = b;
    }
    if (fatlab[0] == DDEM) return FR_INVALID_NAME;
  }
  DIR dj;
  res = find_label(fs, &dj);
  // A new label needs a free slot. Clearing a label that does not exist writes no entry (dj.sect
  // 0), but FAT still updates the boot-sector copy.
  if (res == FR_NO_FILE && n > 0) {
    res = dir_alloc(&dj, 1);
    if (res == FR_OK) {
      BYTE* d = dir_ptr(&dj);
      if (d == nullptr) return FR_DISK_ERR;
      memset(d, 0, kDirEntrySize);
    }
  } else if (res == FR_NO_FILE) {
    res = FR_OK;  // nothing to remove
    n = 0;
    dj.sect = 0;
  }
  if (res != FR_OK) return res;
  if (dj.sect != 0) {
    BYTE* d = dir_ptr(&dj);
    if (d == nullptr) return FR_DISK_ERR;
    if (fs->fs_type == FS_EXFAT) {
      memset(d, 0, kDirEntrySize);
      // An empty exFAT label keeps its entry with the in-use bit cleared; FAT marks the entry
      // deleted instead.
      d[0] = n > 0 ? ET_VLABEL : (BYTE)(ET_VLABEL & 0x7F);
      d[1] = (BYTE)n;
      for (UINT i = 0; i < n; i++) st16(d + 2 + 2 * i, w[i]);
    } else if (n > 0) {
      memset(d, 0, kDirEntrySize);
      memcpy(d, fatlab, 11);
      d[DIR_Attr] = AM_VOL;
      st16(d + DIR_WrtTime, kFixedTime);
      st16(d + DIR_WrtTime + 2, kFixedDate);
    } else {
      d[0] = DDEM;
    }
    fs->wflag = 1;
  }
  if (fs->fs_type != FS_EXFAT) {
    // The boot sector carries a copy of the label; keep the two in agreement.
    if (n == 0) memcpy(fatlab, "NO NAME    ", 11);
    res = move_window(fs, fs->volbase);
    if (res != FR_OK) return res;
    UINT sig = fs->fs_type == FS_FAT32 ? 66 : 38;
    LBA_t backup = 0;
    // A FAT32 backup boot sector is updated too, but only when its offset points inside the
    // reserved area.
    if (fs->fs_type == FS_FAT32) {
      WORD bk = ld16(fs->win + 50);
      if (bk != 0 && bk != 0xFFFF && fs->volbase + bk < fs->fatbase) backup = fs->volbase + bk;
    }
    for (UINT i = 0; i < 2; i++) {
      if (i == 1 && backup == 0) break;
      res = move_window(fs, i == 0 ? fs->volbase : backup);
      if (res != FR_OK) return res;
      if (fs->win[sig] != 0x29) continue;  // no extended boot record, so no label field
      memcpy(fs->win + fat_label_offset(fs), fatlab, 11);
      fs->wflag = 1;
    }
  }
  return sync_fs(fs);
}
