#pragma once
// Helpers shared by the object units (internal).
#include "lv_obj.h"

typedef struct {
    lv_point_t size; // out: the class's own content size
    int32_t avail_width; // in: content width available (LV_COORD_MAX: unbounded)
} lv_obj_self_size_info_t;

lv_point_t lv_obj_get_self_size(lv_obj_t* obj, int32_t avail_width);
void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj);
// Arranges the screen's tree if anything changed; safe to call repeatedly.
void lv_obj_update_screen_layout(lv_obj_t* scr);
// Places a child's area (without translation) and applies translation, invalidating what moved.
void lv_obj_set_coords_from_layout(lv_obj_t* obj, const lv_area_t* area);
int32_t lv_obj_resolve_width(lv_obj_t* obj, int32_t parent_content_w);
int32_t lv_obj_resolve_height(lv_obj_t* obj, int32_t parent_content_h, int32_t own_w);
int32_t lv_obj_pad_left(const lv_obj_t* obj);
int32_t lv_obj_pad_right(const lv_obj_t* obj);
int32_t lv_obj_pad_top(const lv_obj_t* obj);
int32_t lv_obj_pad_bottom(const lv_obj_t* obj);
bool lv_obj_is_in_layout(const lv_obj_t* obj);
void lv_obj_style_changed(lv_obj_t* obj);
void lv_obj_destruct_and_free_styles(lv_obj_t* obj);
void lv_event_mark_deleted(lv_obj_t* obj);
// Arranges the children of a flex container (layouts/lv_flex.cpp).
void lv_flex_arrange(lv_obj_t* cont);
void lv_flex_content_size(lv_obj_t* cont, int32_t own_w, lv_point_t* size);
