/*
 * A canvas is an image widget whose descriptor points at a pixel buffer supplied by the caller.
 * lv_canvas_set_buffer writes the descriptor header (magic, format, size, minimum stride, data
 * size) and makes the image show that descriptor. The pixel writers store bytes straight into the
 * buffer at row y times the stride, then invalidate the object so it is redrawn. Reads go through
 * lv_image_get_pixel. A buffer must be set before pixels are written: set_px and get_px do nothing
 * while data is null.
 */
#include "lv_canvas.h"

#include <string.h>

#include "../misc/lv_color.h"

const lv_obj_class_t lv_canvas_class = {
    .base_class = &lv_image_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "canvas",
    .width_def = 0,
    .height_def = 0,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_canvas_t),
    .theme_inheritable = 0,
};

lv_obj_t* lv_canvas_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_canvas_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    memset(&canvas->dsc, 0, sizeof(canvas->dsc));
    canvas->dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
    canvas->dsc.header.cf = cf;
    canvas->dsc.header.w = (uint32_t)w;
    canvas->dsc.header.h = (uint32_t)h;
    // The minimum stride for the format and width, so rows are packed with no padding, and the
    // buffer must hold at least data_size bytes.
    canvas->dsc.header.stride = lv_image_min_stride(cf, (uint32_t)w);
    canvas->dsc.data = (const uint8_t*)buf;
    canvas->dsc.data_size = lv_image_data_size(&canvas->dsc.header);
    // Detaches the image and then attaches the canvas descriptor again, which invalidates the area
    // and takes w and h from the rewritten header.
    lv_image_set_src(obj, nullptr);
    lv_image_set_src(obj, &canvas->dsc);
}

void* lv_canvas_get_buf(lv_obj_t* obj) { return (void*)((lv_canvas_t*)obj)->dsc.data; }
lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* obj) { return &((lv_canvas_t*)obj)->dsc; }

void lv_canvas_set_palette(lv_obj_t* obj, uint8_t index, lv_color32_t color) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // Indices past the palette size of the current format are ignored. Each entry is 4 bytes in
    // blue, green, red, alpha order at the start of the buffer, so index 1 fills bytes 4 to 7.
    if(index >= lv_color_format_get_palette_size((lv_color_format_t)canvas->dsc.header.cf)) return;
    uint8_t* p = (uint8_t*)canvas->dsc.data + index * 4;
    p[0] = color.blue, p[1] = color.green, p[2] = color.red, p[3] = color.alpha;
    lv_obj_invalidate(obj);
}

void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    const lv_image_header_t* h = &canvas->dsc.header;
    // No buffer, or coordinates outside the header size: the write is dropped and nothing is
    // invalidated.
    if(canvas->dsc.data == nullptr || x < 0 || y < 0 || x >= (int32_t)h->w || y >= (int32_t)h->h) return;
    // Row start in bytes, so y = 2 with stride 12 begins at byte 24.
    uint8_t* row = (uint8_t*)canvas->dsc.data + (uint32_t)y * h->stride;
    switch(h->cf) {
        // Three bytes per pixel in blue, green, red order (x = 2 writes bytes 6 to 8). opa is not
        // stored.
        case LV_COLOR_FORMAT_RGB888: row[x * 3] = color.blue, row[x * 3 + 1] = color.green, row[x * 3 + 2] = color.red; break;
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888:
            // Four bytes per pixel. opa goes in the fourth byte for XRGB8888 as well as ARGB8888.
            row[x * 4] = color.blue, row[x * 4 + 1] = color.green, row[x * 4 + 2] = color.red, row[x * 4 + 3] = opa;
            break;
        case LV_COLOR_FORMAT_L8: row[x] = lv_color_luminance(color); break;
        case LV_COLOR_FORMAT_A8: row[x] = opa; break;
        default: return; // indexed canvases are written through their buffer
    }
    // The whole object is invalidated on every pixel written.
    lv_obj_invalidate(obj);
}

lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    const lv_image_header_t* h = &canvas->dsc.header;
    // Out of range or no buffer gives an all-zero colour.
    if(canvas->dsc.data == nullptr || x < 0 || y < 0 || x >= (int32_t)h->w || y >= (int32_t)h->h) return lv_color32_t{0, 0, 0, 0};
    return lv_image_get_pixel(&canvas->dsc, x, y);
}

// Fills through lv_canvas_set_px, so formats it does not handle are left untouched, and the object
// is invalidated once per pixel.
void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    for(int32_t y = 0; y < (int32_t)canvas->dsc.header.h; y++) {
        for(int32_t x = 0; x < (int32_t)canvas->dsc.header.w; x++) lv_canvas_set_px(obj, x, y, color, opa);
    }
}
