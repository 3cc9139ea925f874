/*
 * Dispatches file and directory calls to drivers registered by drive letter. resolve picks the
 * driver for a path, and an open call fills a handle with that driver and its opaque descriptor.
 * Later calls forward through the stored driver, and close clears the handle. Each wrapper checks
 * the handle and the callback before calling, returning INV_PARAM or NOT_IMP instead of calling
 * through null, and zeroes its outputs first so that failing calls leave defined results.
 */
#include "lv_fs.h"

#include <string.h>

#include "../core/lv_global.h"
#include "lv_mem.h"

void lv_fs_drv_init(lv_fs_drv_t* drv) { memset(drv, 0, sizeof(*drv)); }

void lv_fs_drv_register(lv_fs_drv_t* drv) {
    lv_global_t* g = lv_global();
    // Grows the pointer array by one per registration; only the pointer is stored.
    g->fs_drivers = (lv_fs_drv_t**)lv_realloc(g->fs_drivers, sizeof(lv_fs_drv_t*) * (g->fs_driver_cnt + 1));
    g->fs_drivers[g->fs_driver_cnt++] = drv;
}

lv_fs_drv_t* lv_fs_get_drv(char letter) {
    lv_global_t* g = lv_global();
    // Searches from the newest driver, so re-registering a letter shadows the older driver.
    for(uint32_t i = g->fs_driver_cnt; i > 0; i--) {
        if(g->fs_drivers[i - 1]->letter == letter) return g->fs_drivers[i - 1];
    }
    return nullptr;
}

bool lv_fs_is_ready(char letter) {
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    if(drv == nullptr) return false;
    // A driver without ready_cb counts as ready.
    return drv->ready_cb == nullptr || drv->ready_cb(drv);
}

// Splits "X:rest" into the driver and the rest; other paths go whole to the default drive.
static lv_fs_drv_t* resolve(const char* path, const char** rest) {
    // Only uppercase A-Z followed by ':' counts as a drive prefix, so "c:/x" goes whole to the
    // default driver.
    if(path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':') {
        *rest = path + 2;
        return lv_fs_get_drv(path[0]);
    }
    *rest = path;
    return lv_fs_get_drv(LV_FS_DEFAULT_DRIVER_LETTER);
}

lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode) {
    // Cleared first so that a failed open leaves a handle the other calls reject with INV_PARAM.
    file_p->file_d = nullptr;
    file_p->drv = nullptr;
    if(path == nullptr) return LV_FS_RES_INV_PARAM;
    const char* rest;
    lv_fs_drv_t* drv = resolve(path, &rest);
    if(drv == nullptr) return LV_FS_RES_NOT_EX;
    if(drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if(drv->open_cb == nullptr) return LV_FS_RES_NOT_IMP;
    void* f = drv->open_cb(drv, rest, mode);
    // A driver may signal failure with either null or (void*)-1.
    if(f == nullptr || f == (void*)-1) return LV_FS_RES_UNKNOWN;
    file_p->file_d = f;
    file_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p) {
    if(file_p->drv == nullptr) return LV_FS_RES_INV_PARAM;
    // The handle is cleared even when the driver reports an error, so a second close returns
    // INV_PARAM.
    lv_fs_res_t res = file_p->drv->close_cb ? file_p->drv->close_cb(file_p->drv, file_p->file_d) : LV_FS_RES_NOT_IMP;
    file_p->file_d = nullptr;
    file_p->drv = nullptr;
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br) {
    // *br is 0 after every early failure.
    if(br) *br = 0;
    if(file_p->drv == nullptr) return LV_FS_RES_INV_PARAM;
    if(file_p->drv->read_cb == nullptr) return LV_FS_RES_NOT_IMP;
    uint32_t n = 0;
    lv_fs_res_t res = file_p->drv->read_cb(file_p->drv, file_p->file_d, buf, btr, &n);
    if(n > btr) n = btr; // never trust a driver to stay inside the buffer
    if(br) *br = n;
    return res;
}

lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    if(bw) *bw = 0;
    if(file_p->drv == nullptr) return LV_FS_RES_INV_PARAM;
    if(file_p->drv->write_cb == nullptr) return LV_FS_RES_NOT_IMP;
    uint32_t n = 0;
    lv_fs_res_t res = file_p->drv->write_cb(file_p->drv, file_p->file_d, buf, btw, &n);
    if(bw) *bw = n;
    return res;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence) {
    if(file_p->drv == nullptr) return LV_FS_RES_INV_PARAM;
    if(file_p->drv->seek_cb == nullptr) return LV_FS_RES_NOT_IMP;
    return file_p->drv->seek_cb(file_p->drv, file_p->file_d, pos, whence);
}

// Writes 0 to *pos before any check, so pos must be non-null.
lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos) {
    *pos = 0;
    if(file_p->drv == nullptr) return LV_FS_RES_INV_PARAM;
    if(file_p->drv->tell_cb == nullptr) return LV_FS_RES_NOT_IMP;
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path) {
    rddir_p->dir_d = nullptr;
    rddir_p->drv = nullptr;
    if(path == nullptr) return LV_FS_RES_INV_PARAM;
    const char* rest;
    lv_fs_drv_t* drv = resolve(path, &rest);
    if(drv == nullptr) return LV_FS_RES_NOT_EX;
    if(drv->dir_open_cb == nullptr) return LV_FS_RES_NOT_IMP;
    void* d = drv->dir_open_cb(drv, rest);
    if(d == nullptr || d == (void*)-1) return LV_FS_RES_UNKNOWN;
    rddir_p->dir_d = d;
    rddir_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len) {
    // An fn_len of 0 is rejected before fn is touched; otherwise fn starts out empty.
    if(fn_len == 0) return LV_FS_RES_INV_PARAM;
    fn[0] = '\0';
    if(rddir_p->drv == nullptr) return LV_FS_RES_INV_PARAM;
    if(rddir_p->drv->dir_read_cb == nullptr) return LV_FS_RES_NOT_IMP;
    lv_fs_res_t res = rddir_p->drv->dir_read_cb(rddir_p->drv, rddir_p->dir_d, fn, fn_len);
    // Forces a terminator into the last byte, so a driver that fills the whole buffer has its name
    // cut short rather than left unterminated.
    fn[fn_len - 1] = '\0';
    return res;
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p) {
    if(rddir_p->drv == nullptr) return LV_FS_RES_INV_PARAM;
    lv_fs_res_t res = rddir_p->drv->dir_close_cb ? rddir_p->drv->dir_close_cb(rddir_p->drv, rddir_p->dir_d) : LV_FS_RES_NOT_IMP;
    rddir_p->dir_d = nullptr;
    rddir_p->drv = nullptr;
    return res;
}

char* lv_fs_get_letters(char* buf) {
    lv_global_t* g = lv_global();
    uint32_t n = 0;
    // buf needs room for one letter per driver plus the terminator.
    for(uint32_t i = 0; i < g->fs_driver_cnt; i++) buf[n++] = g->fs_drivers[i]->letter;
    buf[n] = '\0';
    return buf;
}

const char* lv_fs_get_ext(const char* fn) {
    // Uses the last dot, so "a.tar.gz" gives "gz".
    const char* dot = strrchr(fn, '.');
    return dot ? dot + 1 : "";
}
