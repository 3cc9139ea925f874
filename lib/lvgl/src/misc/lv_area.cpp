/*
 * Rectangle helpers on areas whose corners are inclusive, so an area from x1 to x2 covers x2 - x1
 * + 1 pixels. Each routine works only on the coordinates passed in.
 */
#include "lv_area.h"

void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    area->x1 = x1;
    area->y1 = y1;
    area->x2 = x2;
    area->y2 = y2;
}

uint32_t lv_area_get_size(const lv_area_t* area) {
    // An inverted area has no pixels. Otherwise, for example, (0,0)-(9,4) gives 10 * 5 = 50.
    if(area->x2 < area->x1 || area->y2 < area->y1) return 0;
    return (uint32_t)lv_area_get_width(area) * (uint32_t)lv_area_get_height(area);
}

bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2) {
    lv_area_t r;
    r.x1 = LV_MAX(a1->x1, a2->x1);
    r.y1 = LV_MAX(a1->y1, a2->y1);
    r.x2 = LV_MIN(a1->x2, a2->x2);
    r.y2 = LV_MIN(a1->y2, a2->y2);
    *res = r;
    // res is written even when the areas miss each other, and then holds an inverted area.
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

void lv_area_join(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2) {
    lv_area_t r;
    r.x1 = LV_MIN(a1->x1, a2->x1);
    r.y1 = LV_MIN(a1->y1, a2->y1);
    r.x2 = LV_MAX(a1->x2, a2->x2);
    r.y2 = LV_MAX(a1->y2, a2->y2);
    *res = r;
}

bool lv_area_is_on(const lv_area_t* a1, const lv_area_t* a2) {
    // The test is inclusive, so areas sharing only an edge pixel count as overlapping.
    return a1->x1 <= a2->x2 && a1->x2 >= a2->x1 && a1->y1 <= a2->y2 && a1->y2 >= a2->y1;
}

bool lv_area_is_in(const lv_area_t* in, const lv_area_t* holder, int32_t radius) {
    LV_UNUSED(radius);
    return in->x1 >= holder->x1 && in->y1 >= holder->y1 && in->x2 <= holder->x2 && in->y2 <= holder->y2;
}

bool lv_area_is_point_on(const lv_area_t* area, const lv_point_t* p, int32_t radius) {
    LV_UNUSED(radius);
    return p->x >= area->x1 && p->x <= area->x2 && p->y >= area->y1 && p->y <= area->y2;
}

void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs) {
    area->x1 += x_ofs;
    area->x2 += x_ofs;
    area->y1 += y_ofs;
    area->y2 += y_ofs;
}

void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra) {
    // Grows each side, so the width gains 2 * w_extra. For example, x1 10 and x2 20 with w_extra 2
    // give 8 to 22.
    area->x1 -= w_extra;
    area->x2 += w_extra;
    area->y1 -= h_extra;
    area->y2 += h_extra;
}
