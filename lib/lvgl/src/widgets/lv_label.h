#pragma once
// Label: text with five ways of handling text longer than the label.
#include "../core/lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_LABEL_LONG_WRAP = 0, // wrap at the width; the height follows if it is size-to-content
    LV_LABEL_LONG_DOT, // wrap, and end with "..." when the lines do not fit the height
    LV_LABEL_LONG_SCROLL, // one line moving back and forth, pausing at each end
    LV_LABEL_LONG_SCROLL_CIRCULAR, // one line moving round, the start following the end
    LV_LABEL_LONG_CLIP, // one line cut at the edge
} lv_label_long_mode_t;
#define LV_LABEL_LONG_MODE_WRAP LV_LABEL_LONG_WRAP
#define LV_LABEL_LONG_MODE_DOTS LV_LABEL_LONG_DOT
#define LV_LABEL_LONG_MODE_SCROLL LV_LABEL_LONG_SCROLL
#define LV_LABEL_LONG_MODE_SCROLL_CIRCULAR LV_LABEL_LONG_SCROLL_CIRCULAR
#define LV_LABEL_LONG_MODE_CLIP LV_LABEL_LONG_CLIP

typedef struct {
    lv_obj_t obj;
    char* text;
    bool static_txt; // text points to the caller's string
    lv_label_long_mode_t long_mode;
    int32_t offset_x; // current scroll position of the scrolling modes
    int32_t offset_y;
} lv_label_t;

extern const lv_obj_class_t lv_label_class;

lv_obj_t* lv_label_create(lv_obj_t* parent);
// Copies the text (null: the current text changed in place).
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Uses the caller's string without copying; it must outlive the label or the next set_text.
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
char* lv_label_get_text(const lv_obj_t* obj);
// The scrolling modes take the animation duration style as the time of one pass, in milliseconds.
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
