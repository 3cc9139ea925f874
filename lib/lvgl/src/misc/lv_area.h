/*
 * Declares the area helpers and the inline copy, width and height accessors.
 */
#pragma once
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
static inline void lv_area_copy(lv_area_t* dest, const lv_area_t* src) { *dest = *src; }
// Inclusive ends add one, so x1 == x2 is one pixel wide; an inverted area gives zero or a negative
// width.
static inline int32_t lv_area_get_width(const lv_area_t* a) { return a->x2 - a->x1 + 1; }
static inline int32_t lv_area_get_height(const lv_area_t* a) { return a->y2 - a->y1 + 1; }
uint32_t lv_area_get_size(const lv_area_t* area);
// Intersection of a1 and a2 into res; false when they do not overlap.
bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2);
// Smallest area that holds both.
void lv_area_join(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2);
bool lv_area_is_on(const lv_area_t* a1, const lv_area_t* a2);
bool lv_area_is_in(const lv_area_t* in, const lv_area_t* holder, int32_t radius);
bool lv_area_is_point_on(const lv_area_t* area, const lv_point_t* p, int32_t radius);
void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs);
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra);

#ifdef __cplusplus
}
#endif
