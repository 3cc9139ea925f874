/*
 * Classifies image sources and reads image headers and pixel data from files. A source is told
 * apart by its first byte: a variable source already holds a header, while a file source has a
 * 12-byte little-endian header that is parsed, validated for format and stride, and bounded in
 * size before use. A loaded descriptor and its pixels share one allocation, which
 * lv_image_decoder_free_dsc releases.
 */
#include "lv_image_decoder.h"

#include <string.h>

#include "../misc/lv_color.h"
#include "../misc/lv_fs.h"
#include "../misc/lv_log.h"
#include "../misc/lv_mem.h"

lv_image_src_t lv_image_src_get_type(const void* src) {
    if(src == nullptr) return LV_IMAGE_SRC_UNKNOWN;
    // Classified by the first byte: the header magic means an in-memory descriptor, printable
    // ASCII a file path, and bytes from 0x80 up a symbol; other control bytes give unknown.
    uint8_t first = *(const uint8_t*)src;
    if(first == LV_IMAGE_HEADER_MAGIC) return LV_IMAGE_SRC_VARIABLE;
    if(first >= 0x20 && first <= 0x7F) return LV_IMAGE_SRC_FILE;
    if(first >= 0x80) return LV_IMAGE_SRC_SYMBOL;
    return LV_IMAGE_SRC_UNKNOWN;
}

bool lv_image_header_is_valid(const lv_image_header_t* h) {
    if(h->magic != LV_IMAGE_HEADER_MAGIC || h->w == 0 || h->h == 0) return false;
    switch(h->cf) {
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_I8:
        case LV_COLOR_FORMAT_L8:
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_RGB888:
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888:
        case LV_COLOR_FORMAT_RGB565: break;
        default: return false;
    }
    // The stride may be padded beyond the minimum row size for the format but never shorter.
    return h->stride >= lv_image_min_stride((lv_color_format_t)h->cf, h->w);
}

// Fails unless all 12 bytes are read; for example, width bytes 0x40 and 0x01 give 320.
static bool read_header(lv_fs_file_t* f, lv_image_header_t* header) {
    uint8_t raw[12];
    uint32_t br = 0;
    if(lv_fs_read(f, raw, sizeof(raw), &br) != LV_FS_RES_OK || br != sizeof(raw)) return false;
    // Little-endian bit fields, spelled out so that the layout does not depend on the compiler.
    header->magic = raw[0];
    header->cf = raw[1];
    header->flags = (uint32_t)(raw[2] | (raw[3] << 8));
    header->w = (uint32_t)(raw[4] | (raw[5] << 8));
    header->h = (uint32_t)(raw[6] | (raw[7] << 8));
    header->stride = (uint32_t)(raw[8] | (raw[9] << 8));
    header->reserved_2 = (uint32_t)(raw[10] | (raw[11] << 8));
    return true;
}

// The sides are bounded as well as the bytes: a one-bit image is small in bytes for sides far larger
// than anything drawn here.
static bool file_header_is_loadable(const lv_image_header_t* h) {
    if(!lv_image_header_is_valid(h)) return false;
    if(h->w <= LV_IMAGE_FILE_MAX_SIDE && h->h <= LV_IMAGE_FILE_MAX_SIDE &&
       lv_image_data_size(h) <= LV_IMAGE_FILE_MAX_DATA_SIZE) {
        return true;
    }
    LV_LOG_WARN("image too large: %u x %u, %u bytes", (unsigned)h->w, (unsigned)h->h,
                (unsigned)lv_image_data_size(h));
    return false;
}

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header) {
    switch(lv_image_src_get_type(src)) {
        case LV_IMAGE_SRC_VARIABLE:
            *header = ((const lv_image_dsc_t*)src)->header;
            return LV_RESULT_OK;
        case LV_IMAGE_SRC_FILE: {
            lv_fs_file_t f;
            if(lv_fs_open(&f, (const char*)src, LV_FS_MODE_RD) != LV_FS_RES_OK) return LV_RESULT_INVALID;
            // The file is closed whether or not the header passed.
            bool ok = read_header(&f, header) && file_header_is_loadable(header);
            lv_fs_close(&f);
            return ok ? LV_RESULT_OK : LV_RESULT_INVALID;
        }
        default: return LV_RESULT_INVALID;
    }
}

// Reads the header, runs the size checks, then makes one allocation that holds the descriptor
// followed by its pixel data, so dsc->data points just past the struct and a single lv_free
// releases both.
lv_image_dsc_t* lv_image_decoder_load_file(const char* path) {
    lv_fs_file_t f;
    if(lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) {
        LV_LOG_WARN("cannot open %s", path);
        return nullptr;
    }
    lv_image_header_t header;
    lv_image_dsc_t* dsc = nullptr;
    uint32_t file_size = 0;
    bool ok = read_header(&f, &header) && file_header_is_loadable(&header);
    uint32_t data_size = ok ? lv_image_data_size(&header) : 0;
    // The header's size claim is checked against the file before anything is allocated.
    ok = ok && lv_fs_seek(&f, 0, LV_FS_SEEK_END) == LV_FS_RES_OK && lv_fs_tell(&f, &file_size) == LV_FS_RES_OK &&
         file_size >= 12 && file_size - 12 >= data_size && lv_fs_seek(&f, 12, LV_FS_SEEK_SET) == LV_FS_RES_OK;
    // file_size >= 12 is tested first so that file_size - 12 cannot wrap; trailing bytes beyond
    // data_size are allowed and never read.
    if(ok) {
        dsc = (lv_image_dsc_t*)lv_malloc_zeroed(sizeof(lv_image_dsc_t) + data_size);
        uint8_t* data = (uint8_t*)(dsc + 1);
        uint32_t br = 0;
        ok = lv_fs_read(&f, data, data_size, &br) == LV_FS_RES_OK && br == data_size;
        dsc->header = header;
        dsc->data = data;
        dsc->data_size = data_size;
    }
    lv_fs_close(&f);
    // Any failure after opening, including a short read of the pixels, frees the block and returns
    // null, with the file already closed.
    if(!ok) {
        LV_LOG_WARN("invalid image file %s", path);
        lv_free(dsc);
        return nullptr;
    }
    return dsc;
}

void lv_image_decoder_free_dsc(lv_image_dsc_t* dsc) { lv_free(dsc); }
