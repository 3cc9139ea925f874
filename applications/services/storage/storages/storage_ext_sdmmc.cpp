/*
 * Adapts FatFs to the storage service's FS_Api table. Each file, directory, path and storage
 * callback casts its context to StorageData, reaches the FatFs object kept for an open File
 * through storage_get/set_storage_file_data, calls the matching f_ function and turns the FRESULT
 * into an FS_Error. storage_ext_init must run first: it allocates the volume's FATFS object and
 * its path buffer, hands the buffer to fatfs_init with the logical unit number, and installs
 * fs_api. Files and directories own a heap FIL or DIR from open until close, which frees it and
 * clears the slot. storage_ext_mk_partititons works on physical drive 0, writing the partition
 * table and then an exFAT file system on each of two volumes.
 */
#include "storage_ext_sdmmc.h"

#include "../storage_glue.h"
#include "card_layout.h"
#include "fatfs.h"
#include "tavo_hal_sdmmc.h"

#include "diskio.h"
#include "ff.h"

#include "tavo/core/log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TAG "StorageExt"

namespace {

// Size of the scratch buffer used by f_mkfs and f_fdisk. f_mkfs is also given it as the buffer
// length.
constexpr UINT kWorkSize = 512;

// Per-volume state stored in StorageData::data: the FATFS object mounted on the volume and the
// volume's path text. Mount, unmount, format, info, fs_info and prefix all share it.
typedef struct {
    FATFS* fs;
    char* path; // FatFs volume text "N:/"
} SDData;

// Heap block filled with zeros. FatFs objects are handed to f_open, f_opendir, f_readdir and
// f_stat in this zeroed state.
void* zalloc(size_t size) {
    void* p = malloc(size);
    memset(p, 0, size);
    return p;
}

// Reaches the SDData that storage_ext_init stored in the StorageData context.
SDData* sd_data(void* ctx) {
    return (SDData*)((StorageData*)ctx)->data;
}

// Stores both the raw FRESULT and its FS_Error on the File and returns true only for FSE_OK.
// Callers that return a byte count still leave the outcome in the File this way.
bool set_result(File* file, FRESULT result) {
    file->internal_error_id = result;
    file->error_id = storage_ext_parse_error(result);
    return file->error_id == FSE_OK;
}

// A null fileinfo is accepted. Only the size and the directory flag are written; any other
// FileInfo fields stay as the caller left them.
void fill_info(FileInfo* fileinfo, const FILINFO* entry) {
    if(!fileinfo) return;
    fileinfo->size = entry->fsize;
    fileinfo->flags = (entry->fattrib & AM_DIR) ? FSF_DIRECTORY : 0;
}

// ---- files -------------------------------------------------------------------------------------

bool storage_ext_file_open(void* ctx, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    StorageData* storage = (StorageData*)ctx;
    // Access bits are OR'd together. An open mode not listed in the switch adds no flag, which
    // FatFs treats as open-existing.
    BYTE mode = 0;
    if(access_mode & FSAM_READ) mode |= FA_READ;
    if(access_mode & FSAM_WRITE) mode |= FA_WRITE;
    switch(open_mode) {
    case FSOM_OPEN_ALWAYS: mode |= FA_OPEN_ALWAYS; break;
    case FSOM_OPEN_APPEND: mode |= FA_OPEN_APPEND; break;
    case FSOM_CREATE_NEW: mode |= FA_CREATE_NEW; break;
    case FSOM_CREATE_ALWAYS: mode |= FA_CREATE_ALWAYS; break;
    default: break;
    }
    // The FIL is attached to the File before f_open and stays attached whatever f_open returns.
    // storage_ext_file_close is what frees it.
    FIL* fil = (FIL*)zalloc(sizeof(FIL));
    storage_set_storage_file_data(file, fil, storage);
    return set_result(file, f_open(fil, path, mode));
}

bool storage_ext_file_close(void* ctx, File* file) {
    StorageData* storage = (StorageData*)ctx;
    FIL* fil = (FIL*)storage_get_storage_file_data(file, storage);
    // The FIL is freed and the slot cleared even when f_close fails. The f_close result is what
    // gets returned.
    bool ok = set_result(file, f_close(fil));
    free(fil);
    storage_set_storage_file_data(file, NULL, storage);
    return ok;
}

uint32_t storage_ext_file_read(void* ctx, File* file, void* buff, uint32_t bytes_to_read) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    UINT done = 0;
    // The count of bytes actually read is returned even on failure. The error shows only in the
    // File's error fields.
    set_result(file, f_read(fil, buff, bytes_to_read, &done));
    return done;
}

uint32_t storage_ext_file_write(void* ctx, File* file, const void* buff, uint32_t bytes_to_write) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    UINT done = 0;
    // As with read, the count of bytes actually written is returned and any failure is left in the
    // File.
    set_result(file, f_write(fil, buff, bytes_to_write, &done));
    return done;
}

bool storage_ext_file_seek(void* ctx, File* file, uint32_t offset, bool from_start) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // A relative seek adds offset to the current position, so it can only move forward. From
    // position 100, an offset of 20 targets 120.
    FSIZE_t target = from_start ? (FSIZE_t)offset : (FSIZE_t)f_tell(fil) + offset;
    return set_result(file, f_lseek(fil, target));
}

uint64_t storage_ext_file_tell(void* ctx, File* file) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // f_tell reads the position straight from the FIL and cannot fail, so the error is simply
    // reset to FSE_OK.
    file->error_id = FSE_OK;
    return f_tell(fil);
}

bool storage_ext_file_truncate(void* ctx, File* file) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // Cuts the file at its current read/write position.
    return set_result(file, f_truncate(fil));
}

uint64_t storage_ext_file_size(void* ctx, File* file) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    file->error_id = FSE_OK;
    // f_size reads the size from the FIL, so no FatFs result exists to record.
    return f_size(fil);
}

bool storage_ext_file_sync(void* ctx, File* file) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    return set_result(file, f_sync(fil));
}

bool storage_ext_file_eof(void* ctx, File* file) {
    FIL* fil = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    file->error_id = FSE_OK;
    // f_eof compares position and size held in the FIL; there is no FatFs call that could fail.
    return f_eof(fil);
}

// ---- directories -------------------------------------------------------------------------------

bool storage_ext_dir_open(void* ctx, File* file, const char* path) {
    StorageData* storage = (StorageData*)ctx;
    // The same ownership pattern as file open: the DIR is attached before f_opendir and freed only
    // by storage_ext_dir_close.
    DIR* dir = (DIR*)zalloc(sizeof(DIR));
    storage_set_storage_file_data(file, dir, storage);
    return set_result(file, f_opendir(dir, path));
}

bool storage_ext_dir_close(void* ctx, File* file) {
    StorageData* storage = (StorageData*)ctx;
    DIR* dir = (DIR*)storage_get_storage_file_data(file, storage);
    bool ok = set_result(file, f_closedir(dir));
    free(dir);
    storage_set_storage_file_data(file, NULL, storage);
    return ok;
}

bool storage_ext_dir_read(void* ctx, File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    DIR* dir = (DIR*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // A fresh zeroed FILINFO is allocated for each entry read and freed before returning.
    FILINFO* entry = (FILINFO*)zalloc(sizeof(FILINFO));
    bool ok = set_result(file, f_readdir(dir, entry));
    if(ok) {
        fill_info(fileinfo, entry);
        // The name is copied, and truncated to name_length by snprintf, before the end check. At
        // the end of the directory the caller therefore gets an empty string.
        if(name && name_length) snprintf(name, name_length, "%s", entry->fname);
        // FatFs reports the end of a directory as FR_OK with an empty name. That case becomes
        // FSE_NOT_EXIST and false.
        if(entry->fname[0] == 0) {
            file->error_id = FSE_NOT_EXIST;
            ok = false;
        }
    }
    free(entry);
    return ok;
}

bool storage_ext_dir_rewind(void* ctx, File* file) {
    DIR* dir = (DIR*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // f_readdir with a null FILINFO rewinds the directory to its first entry.
    return set_result(file, f_readdir(dir, NULL));
}

// ---- paths -------------------------------------------------------------------------------------

FS_Error storage_ext_common_stat(void*, const char* path, FileInfo* fileinfo) {
    // fileinfo is filled only when f_stat succeeds; otherwise it is left untouched.
    FILINFO* entry = (FILINFO*)zalloc(sizeof(FILINFO));
    FRESULT result = f_stat(path, entry);
    if(result == FR_OK) fill_info(fileinfo, entry);
    free(entry);
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_common_remove(void*, const char* path) {
    return storage_ext_parse_error(f_unlink(path));
}

FS_Error storage_ext_common_mkdir(void*, const char* path) {
    return storage_ext_parse_error(f_mkdir(path));
}

// The path argument is ignored. The figures always come from this storage's own volume path.
FS_Error storage_ext_common_fs_info(void* ctx, const char*, uint64_t* total_space, uint64_t* free_space) {
    SDData* data = sd_data(ctx);
    DWORD free_clusters = 0;
    FATFS* fs = NULL;
    FRESULT result = f_getfree(data->path, &free_clusters, &fs);
    if(result == FR_OK) {
        // FatFs counts the two reserved FAT entries in n_fatent, so there are n_fatent - 2 data
        // clusters of csize 512-byte sectors each. For example, n_fatent 1002 and csize 64 give
        // 1000 * 64 * 512 = 32768000 bytes.
        if(total_space) *total_space = (uint64_t)(fs->n_fatent - 2) * fs->csize * 512;
        if(free_space) *free_space = (uint64_t)free_clusters * fs->csize * 512;
    }
    return storage_ext_parse_error(result);
}

bool storage_ext_common_equivalent_path(const char* path1, const char* path2) {
    return strcasecmp(path1, path2) == 0;
}

// ---- storage -----------------------------------------------------------------------------------

FS_Error storage_ext_mount_proxy(void* ctx) {
    return storage_ext_mount((StorageData*)ctx);
}

FS_Error storage_ext_unmount_proxy(void* ctx) {
    return storage_ext_unmount((StorageData*)ctx);
}

FS_Error storage_ext_format(void* ctx) {
    StorageData* storage = (StorageData*)ctx;
    SDData* data = sd_data(ctx);
    // FM_ANY with a cluster size of 0 lets f_mkfs pick the FAT type and cluster size for the
    // volume.
    void* work = malloc(kWorkSize);
    FRESULT result = f_mkfs(data->path, FM_ANY, 0, work, kWorkSize);
    free(work);
    // The status steps through NotAccessible, NoFS and NotMounted, so a failure leaves the stage
    // reached. A failed f_mkfs leaves NotAccessible, a failed label leaves NoFS, a failed mount
    // leaves NotMounted, and full success gives OK.
    storage->status = StorageStatusNotAccessible;
    if(result != FR_OK) return storage_ext_parse_error(result);
    storage->status = StorageStatusNoFS;
    // Room for the volume character, the colon, the fixed label text and the terminator. snprintf
    // truncates anything longer.
    char label[16];
    // f_setlabel takes the volume in front of the label text ("1:Velmora SD").
    snprintf(label, sizeof(label), "%c:Velmora SD", data->path[0]);
    result = f_setlabel(label);
    if(result != FR_OK) return storage_ext_parse_error(result);
    storage->status = StorageStatusNotMounted;
    // Option 1 mounts at once, so the new file system is read immediately rather than on first
    // access.
    result = f_mount(data->fs, data->path, 1);
    if(result == FR_OK) storage->status = StorageStatusOK;
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_info(void* ctx, SDInfo* info) {
    SDData* data = sd_data(ctx);
    // Zeroing first means every field a failed step skips reads as zero.
    memset(info, 0, sizeof(*info));
    // The sizes are computed only if the label read succeeds. The card identity below is filled
    // either way.
    FRESULT result = f_getlabel(data->path, info->label, NULL);
    if(result == FR_OK) {
        DWORD free_clusters = 0;
        FATFS* fs = NULL;
        result = f_getfree(data->path, &free_clusters, &fs);
        if(result == FR_OK) {
            switch(fs->fs_type) {
            case FS_FAT12: info->fs_type = FST_FAT12; break;
            case FS_FAT16: info->fs_type = FST_FAT16; break;
            case FS_FAT32: info->fs_type = FST_FAT32; break;
            case FS_EXFAT: info->fs_type = FST_EXFAT; break;
            default: info->fs_type = FST_UNKNOWN; break;
            }
            uint64_t total_sectors = (uint64_t)(fs->n_fatent - 2) * fs->csize;
            uint64_t free_sectors = (uint64_t)free_clusters * fs->csize;
            // Sector counts are divided by 1024 and then multiplied by 512 to give kilobytes; the
            // division drops any remainder below 1024 sectors. For example, 65536 sectors give 64
            // * 512 = 32768 KB.
            info->kb_total = (uint32_t)((total_sectors / 1024) * 512);
            info->kb_free = (uint32_t)((free_sectors / 1024) * 512);
            info->cluster_size = fs->csize;
            info->sector_size = 512;
        }
    }
    TavoHalSdInfo card;
    // Card identity comes from the host driver and is copied only when it reports success;
    // otherwise those fields stay zero.
    if(tavo_hal_sdmmc_get_card_info(&card)) {
        info->manufacturer_id = card.manufacturer_id;
        memcpy(info->oem_id, card.oem_id, sizeof(info->oem_id));
        memcpy(info->product_name, card.product_name, sizeof(info->product_name));
        info->product_revision_major = card.product_revision_major;
        info->product_revision_minor = card.product_revision_minor;
        info->product_serial_number = card.product_serial_number;
        info->manufacturing_month = card.manufacturing_month;
        info->manufacturing_year = card.manufacturing_year;
    }
    // Only the FatFs calls decide the returned error; the card-info query does not affect it.
    return storage_ext_parse_error(result);
}

// The prefix is the FatFs volume text that storage_ext_init set up.
const char* storage_ext_prefix(void* ctx) {
    return sd_data(ctx)->path;
}

// One table shared by every storage that uses this backend. Per-volume state reaches the callbacks
// only through the StorageData context.
const FS_Api fs_api = {
    .file =
        {
            .open = storage_ext_file_open,
            .close = storage_ext_file_close,
            .read = storage_ext_file_read,
            .write = storage_ext_file_write,
            .seek = storage_ext_file_seek,
            .tell = storage_ext_file_tell,
            .truncate = storage_ext_file_truncate,
            .size = storage_ext_file_size,
            .sync = storage_ext_file_sync,
            .eof = storage_ext_file_eof,
        },
    .dir =
        {
            .open = storage_ext_dir_open,
            .close = storage_ext_dir_close,
            .read = storage_ext_dir_read,
            .rewind = storage_ext_dir_rewind,
        },
    .common =
        {
            .stat = storage_ext_common_stat,
            .remove = storage_ext_common_remove,
            .mkdir = storage_ext_common_mkdir,
            .fs_info = storage_ext_common_fs_info,
            .equivalent_path = storage_ext_common_equivalent_path,
        },
    .storage =
        {
            .mount = storage_ext_mount_proxy,
            .unmount = storage_ext_unmount_proxy,
            .format = storage_ext_format,
            .info = storage_ext_info,
            .prefix = storage_ext_prefix,
        },
};

} // namespace

// A missing file, a missing path and an unformatted volume all map to FSE_NOT_EXIST. Any FRESULT
// not listed becomes FSE_INTERNAL.
FS_Error storage_ext_parse_error(int fatfs_result) {
    switch(fatfs_result) {
    case FR_OK: return FSE_OK;
    case FR_NOT_READY: return FSE_NOT_READY;
    case FR_NO_FILE:
    case FR_NO_PATH:
    case FR_NO_FILESYSTEM: return FSE_NOT_EXIST;
    case FR_INVALID_NAME: return FSE_INVALID_NAME;
    case FR_DENIED: return FSE_DENIED;
    case FR_EXIST: return FSE_EXIST;
    case FR_INVALID_OBJECT:
    case FR_INVALID_PARAMETER: return FSE_INVALID_PARAMETER;
    default: return FSE_INTERNAL;
    }
}

void storage_ext_init(StorageData* storage, size_t logical_unit_number) {
    SDData* data = (SDData*)zalloc(sizeof(SDData));
    data->fs = (FATFS*)zalloc(sizeof(FATFS));
    // Four bytes hold the "N:/" volume text plus its terminator.
    data->path = (char*)zalloc(4);
    storage->data = data;
    storage->fs_api = &fs_api;
    fatfs_init(data->path, logical_unit_number);
}

FS_Error storage_ext_init_bsp(void) {
    return tavo_hal_sdmmc_init_card() ? FSE_OK : FSE_INTERNAL;
}

FS_Error storage_ext_mount(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    // Option 1 mounts immediately. The status changes only on success and is otherwise left as it
    // was.
    FRESULT result = f_mount(data->fs, data->path, 1);
    if(result == FR_OK) storage->status = StorageStatusOK;
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_unmount(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    // A null FATFS unregisters the volume. On success the storage reports NotReady.
    FRESULT result = f_mount(NULL, data->path, 0);
    if(result == FR_OK) storage->status = StorageStatusNotReady;
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_mk_partititons(void) {
    LBA_t sectors = 0;
    // The sector count of physical drive 0, which is the whole card, sizes the partition table.
    DRESULT io = disk_ioctl(0, GET_SECTOR_COUNT, &sectors);
    if(io != RES_OK) {
        TAVO_LOG_E(TAG, "disk_ioctl failed: %d", (int)io);
        return FSE_INTERNAL;
    }
    LBA_t table[4];
    // card_layout_partition_table fills the four-entry table for f_fdisk from the sector count,
    // and returns false when the card is too small.
    if(!card_layout_partition_table(sectors, table)) {
        TAVO_LOG_E(TAG, "card too small for the partitions: %lu sectors", (unsigned long)sectors);
        return FSE_INTERNAL;
    }
    void* work = malloc(kWorkSize);
    // f_fdisk writes the partition table to drive 0 using the table just computed.
    FRESULT result = f_fdisk(0, table, work);
    free(work);
    if(result != FR_OK) {
        TAVO_LOG_E(TAG, "f_fdisk failed: %d", (int)result);
        return storage_ext_parse_error(result);
    }
    // The backup volume is formatted before the main one. The first failure stops the loop,
    // leaving the later volume unformatted.
    static const char* const volumes[] = {CARD_LAYOUT_BACKUP_VOLUME "/", CARD_LAYOUT_MAIN_VOLUME "/"};
    for(const char* volume : volumes) {
        work = malloc(kWorkSize);
        result = f_mkfs(volume, FM_EXFAT, 0, work, kWorkSize);
        free(work);
        if(result != FR_OK) {
            TAVO_LOG_E(TAG, "f_mkfs \"%s\" failed: %d", volume, (int)result);
            return storage_ext_parse_error(result);
        }
    }
    return FSE_OK;
}
