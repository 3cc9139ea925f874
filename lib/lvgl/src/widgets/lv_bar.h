#pragma once
// Bar: a background (main part) and an indicator part as wide as the value's share of the range.
#include "../core/lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
    int32_t cur_value;
    int32_t min_value;
    int32_t max_value;
} lv_bar_t;

extern const lv_obj_class_t lv_bar_class;

lv_obj_t* lv_bar_create(lv_obj_t* parent);
// Clamped to the range; the change is shown at once whatever anim says.
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
int32_t lv_bar_get_value(const lv_obj_t* obj);
int32_t lv_bar_get_min_value(const lv_obj_t* obj);
int32_t lv_bar_get_max_value(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
