// Redrawing: lay out the screens, draw the changed area of the four layers into the frame buffer
// and hand the whole buffer to the flush callback.
#include "../core/lv_global.h"
#include "../core/lv_obj_private.h"
#include "../draw/lv_draw.h"
#include "../misc/lv_mem.h"
#include "lv_display_private.h"

static void refr_display(lv_display_t* disp) {
    if(disp->buf == nullptr || disp->flush_cb == nullptr) return;
    lv_obj_t* layers[4] = {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer};
    for(lv_obj_t* l : layers) lv_obj_update_screen_layout(l);
    if(!disp->inv) return;
    // A frame still being sent must not be drawn over; it is redrawn once the flush is over.
    if(disp->flushing) {
        if(disp->flush_wait_cb == nullptr) return;
        disp->flush_wait_cb(disp);
        if(disp->flushing) return;
    }
    lv_area_t area = disp->inv_area;
    if(disp->render_mode == LV_DISPLAY_RENDER_MODE_FULL) lv_area_set(&area, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
    disp->inv = false;
    disp->rendering = true;

    lv_layer_t layer;
    layer.buf = disp->buf;
    layer.color_format = disp->color_format;
    layer.stride = (uint32_t)disp->hor_res * lv_color_format_get_size(disp->color_format);
    lv_area_set(&layer.buf_area, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
    layer._clip_area = area;
    // The panels show black where nothing is drawn.
    uint32_t px = lv_color_format_get_size(disp->color_format);
    for(int32_t y = area.y1; y <= area.y2; y++) {
        lv_memzero(disp->buf + y * layer.stride + area.x1 * px, (size_t)lv_area_get_width(&area) * px);
    }
    for(lv_obj_t* l : layers) {
        if(l) lv_obj_redraw(&layer, l);
    }
    disp->rendering = false;
    disp->flushing = true;
    disp->flushing_last = true;
    disp->flush_cb(disp, &area, disp->buf);
}

void lv_refr_now(lv_display_t* disp) {
    if(disp) {
        refr_display(disp);
        return;
    }
    for(lv_display_t* d = lv_global()->disp_head; d; d = d->next) refr_display(d);
}
