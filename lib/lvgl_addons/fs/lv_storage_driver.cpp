// The LVGL file-system driver over the storage API. Every callback runs on the thread that holds the
// GUI lock and blocks it while the storage service answers.
#include "lv_storage_driver.h"

#include "lvgl.h"
#include "storage.h"

#include "tavo/core/record.h"

#include <stdint.h>

namespace {

lv_fs_drv_t lv_storage_fs_driver;

File* file_of(void* file_p) { return static_cast<File*>(file_p); }

lv_fs_res_t result_of(bool ok) { return ok ? LV_FS_RES_OK : LV_FS_RES_HW_ERR; }

void* storage_fs_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    File* file = storage_file_alloc(static_cast<Storage*>(drv->user_data));
    FS_AccessMode access = mode == LV_FS_MODE_RD ? FSAM_READ : FSAM_READ_WRITE;
    if(!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

lv_fs_res_t storage_fs_close(lv_fs_drv_t*, void* file_p) {
    bool ok = storage_file_close(file_of(file_p));
    storage_file_free(file_of(file_p));
    return result_of(ok);
}

// A short count is the only sign of a failed read or write.
lv_fs_res_t storage_fs_read(lv_fs_drv_t*, void* file_p, void* buf, uint32_t btr, uint32_t* br) {
    size_t n = storage_file_read(file_of(file_p), buf, btr);
    if(br) *br = (uint32_t)n;
    return LV_FS_RES_OK;
}

lv_fs_res_t storage_fs_write(lv_fs_drv_t*, void* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    size_t n = storage_file_write(file_of(file_p), buf, btw);
    if(bw) *bw = (uint32_t)n;
    return LV_FS_RES_OK;
}

// "End" counts back from the end of the file; a distance past the start lands on the start.
lv_fs_res_t storage_fs_seek(lv_fs_drv_t*, void* file_p, uint32_t pos, lv_fs_whence_t whence) {
    File* file = file_of(file_p);
    uint64_t target = pos;
    if(whence == LV_FS_SEEK_CUR) {
        target = storage_file_tell(file) + pos;
    } else if(whence == LV_FS_SEEK_END) {
        uint64_t size = storage_file_size(file);
        target = pos <= size ? size - pos : 0;
    }
    if(target > UINT32_MAX) return LV_FS_RES_HW_ERR;
    return result_of(storage_file_seek(file, (uint32_t)target, true));
}

lv_fs_res_t storage_fs_tell(lv_fs_drv_t*, void* file_p, uint32_t* pos_p) {
    *pos_p = (uint32_t)storage_file_tell(file_of(file_p));
    return LV_FS_RES_OK;
}

void* storage_fs_dir_open(lv_fs_drv_t* drv, const char* path) {
    File* dir = storage_file_alloc(static_cast<Storage*>(drv->user_data));
    if(!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return nullptr;
    }
    return dir;
}

// As LVGL expects, the end of the directory is success with an empty name.
lv_fs_res_t storage_fs_dir_read(lv_fs_drv_t*, void* dir_p, char* fn, uint32_t fn_len) {
    File* dir = file_of(dir_p);
    uint16_t len = fn_len > UINT16_MAX ? UINT16_MAX : (uint16_t)fn_len;
    if(fn && len) fn[0] = '\0';
    if(storage_dir_read(dir, nullptr, fn, len)) return LV_FS_RES_OK;
    return storage_file_get_error(dir) == FSE_NOT_EXIST ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

lv_fs_res_t storage_fs_dir_close(lv_fs_drv_t*, void* dir_p) {
    bool ok = storage_dir_close(file_of(dir_p));
    storage_file_free(file_of(dir_p));
    return result_of(ok);
}

} // namespace

extern "C" void lv_storage_driver_init(void) {
    lv_fs_drv_t* drv = &lv_storage_fs_driver;
    lv_fs_drv_init(drv);
    drv->letter = 'C';
    drv->cache_size = 0;
    drv->ready_cb = nullptr;
    drv->open_cb = storage_fs_open;
    drv->close_cb = storage_fs_close;
    drv->read_cb = storage_fs_read;
    drv->write_cb = storage_fs_write;
    drv->seek_cb = storage_fs_seek;
    drv->tell_cb = storage_fs_tell;
    drv->dir_open_cb = storage_fs_dir_open;
    drv->dir_read_cb = storage_fs_dir_read;
    drv->dir_close_cb = storage_fs_dir_close;
    drv->user_data = tavo_record_open(RECORD_STORAGE);
    lv_fs_drv_register(drv);
}
