// Internal interface shared by the units of the FAT/exFAT library.
#pragma once

#include <string.h>

#include "diskio.h"
#include "ff.h"

namespace fat {

inline WORD ld16(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE* p) { return (DWORD)ld16(p) | ((DWORD)ld16(p + 2) << 16); }
inline QWORD ld64(const BYTE* p) { return (QWORD)ld32(p) | ((QWORD)ld32(p + 4) << 32); }
inline void st16(BYTE* p, WORD v) { p[0] = (BYTE)v; p[1] = (BYTE)(v >> 8); }
inline void st32(BYTE* p, DWORD v) { st16(p, (WORD)v); st16(p + 2, (WORD)(v >> 16)); }
inline void st64(BYTE* p, QWORD v) { st32(p, (DWORD)v); st32(p + 4, (DWORD)(v >> 32)); }

constexpr UINT kSectorSize = 512;
constexpr UINT kDirEntrySize = 32;
constexpr DWORD kMaxFatDirBytes = 0x200000;     // 65536 entries
constexpr DWORD kMaxExfatDirBytes = 0x10000000; // 256 MiB
constexpr BYTE kStatNoChain = 0x02;             // exFAT: contiguous clusters, FAT not used
constexpr LBA_t kNoSector = 0xFFFFFFFF;

// Short-name status in DIR::fn[11].
constexpr BYTE NS_LOSS = 0x01;   // lossy conversion: needs a numbered tail
constexpr BYTE NS_LFN = 0x02;    // needs long-name entries
constexpr BYTE NS_LAST = 0x04;   // last component of the path
constexpr BYTE NS_BODY = 0x08;   // body in lower case (NT flag)
constexpr BYTE NS_EXT = 0x10;    // extension in lower case (NT flag)
constexpr BYTE NS_NONAME = 0x80; // the path named the root directory

// Private FIL::flag bits beside the FA_* mode bits.
constexpr BYTE FA_MODIFIED = 0x40;
constexpr BYTE FA_DIRTY = 0x80;

// FAT short-entry fields.
constexpr UINT DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime = 14, DIR_LstAccDate = 18,
               DIR_FstClusHI = 20, DIR_WrtTime = 22, DIR_FstClusLO = 26, DIR_FileSize = 28;
constexpr BYTE AM_LFN = 0x0F;
constexpr BYTE AM_MASK = 0x3F;
constexpr BYTE DDEM = 0xE5;  // deleted entry

// exFAT entry types and fields (offsets inside an entry set held in FATFS::dirbuf).
constexpr BYTE ET_BITMAP = 0x81, ET_UPCASE = 0x82, ET_VLABEL = 0x83, ET_FILEDIR = 0x85,
               ET_STREAM = 0xC0, ET_FILENAME = 0xC1;
constexpr UINT XDIR_SecCount = 1, XDIR_SetSum = 2, XDIR_Attr = 4, XDIR_CrtTime = 8, XDIR_ModTime = 12,
               XDIR_AccTime = 16, XDIR_GenFlags = 33, XDIR_NameLen = 35, XDIR_NameHash = 36,
               XDIR_ValidFileSize = 40, XDIR_FstClus = 52, XDIR_FileSize = 56;

// The fixed time stamp of every change (no clock on the device).
constexpr WORD kFixedDate = (WORD)(((FF_NORTC_YEAR - 1980) << 9) | (FF_NORTC_MON << 5) | FF_NORTC_MDAY);
constexpr WORD kFixedTime = 0;
constexpr DWORD kFixedStamp = ((DWORD)kFixedDate << 16) | kFixedTime;

// ---- volume and sector window (fat_volume.cpp) ----
FRESULT sync_window(FATFS* fs);
FRESULT move_window(FATFS* fs, LBA_t sect);
FRESULT sync_fs(FATFS* fs);
// Finds the volume of *PATH (consuming its drive prefix) and mounts it when needed.
FRESULT mount_volume(const TCHAR** path, FATFS** rfs, bool write);
// Checks that OBJ belongs to the volume's current mount and the drive is ready.
FRESULT validate(const FFOBJID* obj, FATFS** rfs);
// Parses a drive prefix; -1 when the prefix names no volume.
int get_ldnumber(const TCHAR** path);
FATFS* volume_object(int vol);
void volume_forget(int vol);

// ---- clusters (fat_cluster.cpp) ----
inline DWORD cluster_bytes(const FATFS* fs) { return (DWORD)fs->csize * kSectorSize; }
LBA_t clst2sect(const FATFS* fs, DWORD clst);  // 0 when CLST is outside the data area
FRESULT fat_get(FATFS* fs, DWORD clst, DWORD* val);
FRESULT fat_put(FATFS* fs, DWORD clst, DWORD val);
bool fat_is_eoc(const FATFS* fs, DWORD val);
DWORD fat_eoc(const FATFS* fs);
// Next cluster of OBJ after CLST; *NEXT = 0 at the end of the chain. Broken links are FR_INT_ERR.
FRESULT chain_next(FFOBJID* obj, DWORD clst, DWORD* next);
// Appends a free cluster after CLST (or starts a chain when CLST is 0). FR_DENIED when full.
FRESULT chain_create(FFOBJID* obj, DWORD clst, DWORD* newc);
// Frees CLST and what follows it; PCLST (when not 0) becomes the end of the chain.
FRESULT chain_remove(FFOBJID* obj, DWORD clst, DWORD pclst);
FRESULT count_free(FATFS* fs, DWORD* nfree);
FRESULT clear_cluster(FATFS* fs, DWORD clst);

// ---- names (fat_name.cpp) ----
WCHAR wtoupper(WCHAR c);
WCHAR oem2uni(BYTE c);
BYTE uni2oem(WCHAR c);  // 0 when the character has no code-page 850 form
// Decodes one UTF-8 character into one or two UTF-16 units; returns units (0: invalid input).
UINT utf8_decode(const TCHAR** p, WCHAR out[2]);
// Appends LEN UTF-16 units as UTF-8 to OUT of SIZE bytes (terminated); false when it does not fit.
bool utf16_to_utf8(const WCHAR* src, UINT len, TCHAR* out, UINT size);
BYTE sfn_sum(const BYTE* sfn);
WORD xname_hash(const WCHAR* name, UINT len);
UINT wcs_len(const WCHAR* s);
bool wcs_equal_nocase(const WCHAR* a, const WCHAR* b, UINT len);
// Takes the next path component into fs->lfnbuf and dp->fn; advances *PATH.
FRESULT create_name(DIR* dp, const TCHAR** path);
// Builds the numbered short name SEQ ("BODY~N.EXT") from the short name SRC.
void gen_numname(BYTE* dst, const BYTE* src, const WCHAR* lfn, UINT seq);
void put_lfn(const WCHAR* lfn, BYTE* dir, BYTE ord, BYTE sum);
bool pick_lfn(WCHAR* lfn, const BYTE* dir);
bool cmp_lfn(const WCHAR* lfn, const BYTE* dir);
void sfn_to_utf8(const BYTE* dir, bool apply_case, TCHAR* out, UINT size);
// The exFAT up-case table of the built-in case mapping, compressed: copies its bytes FROM..FROM+LEN
// into OUT (zero past its end) when OUT is not null, and returns its whole length in bytes.
UINT upcase_table(BYTE* out, UINT from, UINT len);

// ---- directories (fat_dir.cpp) ----
BYTE* dir_ptr(DIR* dp);  // current entry in the window (after move_window)
FRESULT dir_sdi(DIR* dp, DWORD ofs);
FRESULT dir_next(DIR* dp, bool stretch);
FRESULT dir_alloc(DIR* dp, UINT n);
FRESULT dir_read(DIR* dp, bool vol);
FRESULT dir_find(DIR* dp);
FRESULT dir_register(DIR* dp);
FRESULT dir_remove(DIR* dp);
void get_fileinfo(DIR* dp, FILINFO* fno);
FRESULT follow_path(DIR* dp, const TCHAR* path);
void root_object(FATFS* fs, FFOBJID* obj);
// Loads the object an entry names (the entry dp is on) into OBJ.
FRESULT entry_object(DIR* dp, FFOBJID* obj);
DWORD ld_clust(const FATFS* fs, const BYTE* dir);
void st_clust(const FATFS* fs, BYTE* dir, DWORD cl);
FRESULT load_xdir(DIR* dp);
FRESULT store_xdir(DIR* dp);
// Rewrites the exFAT entry set of OBJ with its current allocation and size.
FRESULT xdir_update(FFOBJID* obj, BYTE attr_or);
void init_xdir(BYTE* dirbuf, const WCHAR* lfn);

}  // namespace fat
