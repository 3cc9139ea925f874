/*
 * Implements a QR code widget as a canvas that shows an owned 1-bit indexed buffer.
 * lv_qrcode_set_size allocates the buffer, hands it to the canvas and writes both palette colours.
 * The colour setters store the colour and write the palette only once a buffer exists.
 * lv_qrcode_update needs a size first. It clears the rows to index 0 (light), encodes the data and
 * sets one bit per dark pixel. The destructor detaches the image source before freeing the buffer.
 */
#include "lv_qrcode.h"

#include "lv_qrcode_encoder.h"

#include "../../misc/lv_log.h"
#include "../../misc/lv_mem.h"

#include <inttypes.h>

static void lv_qrcode_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_qrcode_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);

const lv_obj_class_t lv_qrcode_class = {
    .base_class = &lv_canvas_class,
    .constructor_cb = lv_qrcode_constructor,
    .destructor_cb = lv_qrcode_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "qrcode",
    .width_def = 0,
    .height_def = 0,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_qrcode_t),
    .theme_inheritable = 0,
};

// Palette entries of the 1-bit picture.
enum { kLight = 0, kDark = 1 };
// Light modules kept on each side when the quiet zone is on.
static const int32_t kQuietModules = 4;

lv_obj_t* lv_qrcode_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_qrcode_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_qrcode_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    qr->dark_color = lv_color_black();
    qr->light_color = lv_color_white();
}

static void lv_qrcode_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    // The image source is detached before the buffer it refers to is freed.
    lv_image_set_src(obj, nullptr);
    lv_free(qr->buf);
    qr->buf = nullptr;
}

static void set_palette_color(lv_obj_t* obj, uint8_t index, lv_color_t color) {
    // Without a size there is no palette yet; the colour kept in the struct is applied by
    // lv_qrcode_set_size.
    if(((lv_qrcode_t*)obj)->buf == nullptr) return;
    // Palette entries are stored blue, green, red, alpha, and are fully opaque.
    lv_canvas_set_palette(obj, index, lv_color32_t{color.blue, color.green, color.red, LV_OPA_COVER});
}

// The picture is square, so its width is its side.
static int32_t picture_size(lv_obj_t* obj) { return (int32_t)lv_canvas_get_image(obj)->header.w; }

static void clear_picture(lv_obj_t* obj) {
    const lv_image_dsc_t* dsc = lv_canvas_get_image(obj);
    uint32_t palette_bytes = lv_color_format_get_palette_size(LV_COLOR_FORMAT_I1) * 4;
    // Only the rows are zeroed and the palette is kept; index 0 is kLight, so the whole square
    // turns light.
    lv_memzero(((lv_qrcode_t*)obj)->buf + palette_bytes, dsc->data_size - palette_bytes);
    lv_obj_invalidate(obj);
}

void lv_qrcode_set_size(lv_obj_t* obj, int32_t size) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    // Header width, height and stride are 16-bit fields.
    size = LV_CLAMP(0, size, 0xFFFF);
    lv_image_header_t header = {};
    header.cf = LV_COLOR_FORMAT_I1;
    header.w = header.h = (uint32_t)size;
    // For example, a side of 100 gives a 13-byte stride.
    header.stride = lv_image_min_stride(LV_COLOR_FORMAT_I1, (uint32_t)size);
    uint8_t* buf = (uint8_t*)lv_malloc_zeroed(lv_image_data_size(&header));
    if(buf == nullptr) {
        LV_LOG_WARN("no memory for a %" PRId32 " x %" PRId32 " QR code", size, size);
        return;
    }
    // The canvas takes the new buffer before the old one is freed. If allocation fails, the old
    // picture and buffer stay in use.
    lv_canvas_set_buffer(obj, buf, size, size, LV_COLOR_FORMAT_I1);
    lv_free(qr->buf);
    qr->buf = buf;
    // The new buffer's palette is zeroed, so both stored colours are written again.
    set_palette_color(obj, kLight, qr->light_color);
    set_palette_color(obj, kDark, qr->dark_color);
}

void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color) {
    ((lv_qrcode_t*)obj)->dark_color = color;
    set_palette_color(obj, kDark, color);
}

void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color) {
    ((lv_qrcode_t*)obj)->light_color = color;
    set_palette_color(obj, kLight, color);
}

void lv_qrcode_set_quiet_zone(lv_obj_t* obj, bool enable) { ((lv_qrcode_t*)obj)->quiet_zone = enable; }

lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    if(qr->buf == nullptr) {
        LV_LOG_WARN("QR code has no size");
        return LV_RESULT_INVALID;
    }
    clear_picture(obj);
    lv_qrcode_matrix_t matrix;
    // Medium error correction, raised when the symbol has room, with the mask chosen
    // automatically.
    if(lv_qrcode_encode((const uint8_t*)data, data_len, LV_QRCODE_ECC_MEDIUM, true, LV_QRCODE_MASK_AUTO, &matrix) !=
       LV_RESULT_OK) {
        LV_LOG_WARN("%" PRIu32 " bytes do not fit a QR code", data_len);
        return LV_RESULT_INVALID;
    }
    int32_t side = picture_size(obj);
    int32_t margin = qr->quiet_zone ? kQuietModules : 0;
    // For example, side 100 with version 2 (25 modules) and the quiet zone gives 100 / 33 = 3
    // pixels per module.
    int32_t scale = side / (matrix.size + 2 * margin);
    // On this failure the picture stays cleared.
    if(scale == 0) {
        LV_LOG_WARN("QR code of %d modules does not fit %" PRId32 " pixels", matrix.size, side);
        lv_qrcode_matrix_free(&matrix);
        return LV_RESULT_INVALID;
    }
    // Only the modules are centred; the quiet zone is the light border left around them. With 25 *
    // 3 = 75 pixels the offset is 12.
    int32_t offset = (side - matrix.size * scale) / 2;
    const lv_image_dsc_t* dsc = lv_canvas_get_image(obj);
    uint8_t* rows = qr->buf + lv_color_format_get_palette_size(LV_COLOR_FORMAT_I1) * 4;
    for(int32_t y = 0; y < matrix.size * scale; y++) {
        uint8_t* row = rows + (uint32_t)(offset + y) * dsc->header.stride;
        for(int32_t x = 0; x < matrix.size * scale; x++) {
            // Each pixel takes the module at x / scale, y / scale; light pixels keep their cleared
            // bit.
            if(!lv_qrcode_matrix_get(&matrix, x / scale, y / scale)) continue;
            int32_t px = offset + x;
            // Bits are set from the most significant end, as in I1 rows: px 12 gives byte 1, mask
            // 0x08.
            row[px >> 3] |= (uint8_t)(0x80 >> (px & 7));
        }
    }
    lv_qrcode_matrix_free(&matrix);
    lv_obj_invalidate(obj);
    return LV_RESULT_OK;
}
