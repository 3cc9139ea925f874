// Drawing one object: its main part, its children clipped to it, then its post part (scrollbar).
// An object with opacity below cover or a blend mode other than normal is drawn with its children
// on a separate ARGB8888 layer which is then blended as a whole.
#include "../draw/lv_draw.h"
#include "../misc/lv_mem.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

static void draw_content(lv_layer_t* layer, lv_obj_t* obj) {
    lv_area_t saved = layer->_clip_area;
    lv_area_t clip;
    if(lv_area_intersect(&clip, &saved, &obj->coords)) {
        layer->_clip_area = clip;
        lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_BEGIN, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_END, layer);
    }
    bool overflow = lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    lv_area_t child_clip = saved;
    if(overflow || lv_area_intersect(&child_clip, &saved, &obj->coords)) {
        layer->_clip_area = child_clip;
        for(uint32_t i = 0; i < obj->child_cnt; i++) lv_obj_redraw(layer, obj->children[i]);
    }
    if(lv_area_intersect(&clip, &saved, &obj->coords)) {
        layer->_clip_area = clip;
        lv_obj_send_event(obj, LV_EVENT_DRAW_POST_BEGIN, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_POST, layer);
        lv_obj_send_event(obj, LV_EVENT_DRAW_POST_END, layer);
    }
    layer->_clip_area = saved;
}

void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj) {
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return;
    lv_area_t vis;
    bool overflow = lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    if(!overflow && !lv_area_intersect(&vis, &layer->_clip_area, &obj->coords)) return;
    if(overflow) vis = layer->_clip_area;
    lv_opa_t opa = lv_obj_get_style_opa(obj, LV_PART_MAIN);
    lv_blend_mode_t mode = lv_obj_get_style_blend_mode(obj, LV_PART_MAIN);
    if(opa <= LV_OPA_MIN) return;
    if(opa >= LV_OPA_MAX && mode == LV_BLEND_MODE_NORMAL) {
        draw_content(layer, obj);
        return;
    }
    lv_layer_t sub;
    sub.color_format = LV_COLOR_FORMAT_ARGB8888;
    sub.buf_area = vis;
    sub._clip_area = vis;
    sub.stride = (uint32_t)lv_area_get_width(&vis) * 4;
    size_t size = (size_t)sub.stride * (size_t)lv_area_get_height(&vis);
    sub.buf = (uint8_t*)lv_malloc_zeroed(size);
    draw_content(&sub, obj);
    lv_draw_layer(layer, &sub, opa, mode);
    lv_free(sub.buf);
}
