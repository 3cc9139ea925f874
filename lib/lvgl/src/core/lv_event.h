#pragma once
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_EVENT_ALL = 0,
    LV_EVENT_PRESSED,
    LV_EVENT_PRESSING,
    LV_EVENT_PRESS_LOST,
    LV_EVENT_SHORT_CLICKED,
    LV_EVENT_LONG_PRESSED,
    LV_EVENT_LONG_PRESSED_REPEAT,
    LV_EVENT_CLICKED,
    LV_EVENT_RELEASED,
    LV_EVENT_SCROLL_BEGIN, // param: the scroll animation (null when not animated)
    LV_EVENT_SCROLL_THROW_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_GESTURE,
    LV_EVENT_KEY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_LEAVE,
    LV_EVENT_HIT_TEST,
    LV_EVENT_COVER_CHECK,
    LV_EVENT_REFR_EXT_DRAW_SIZE,
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN, // param: the lv_layer_t to draw on
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_INSERT,
    LV_EVENT_REFRESH,
    LV_EVENT_READY,
    LV_EVENT_CANCEL,
    LV_EVENT_CREATE,
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED, // sent to the parent; param: the child
    LV_EVENT_CHILD_CREATED, // sent to the parent; param: the new child
    LV_EVENT_CHILD_DELETED,
    LV_EVENT_SCREEN_UNLOAD_START,
    LV_EVENT_SCREEN_LOAD_START,
    LV_EVENT_SCREEN_LOADED,
    LV_EVENT_SCREEN_UNLOADED,
    LV_EVENT_SIZE_CHANGED, // param: the old coordinates (lv_area_t*)
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED,
    LV_EVENT_GET_SELF_SIZE, // param: lv_point_t*, in: the content width available, out: the own size
    LV_EVENT_INVALIDATE_AREA,
    LV_EVENT_REFR_START,
    LV_EVENT_REFR_READY,
    LV_EVENT_RENDER_START,
    LV_EVENT_RENDER_READY,
    LV_EVENT_FLUSH_START,
    LV_EVENT_FLUSH_FINISH,
    LV_EVENT_LAST,
    LV_EVENT_PREPROCESS = 0x8000, // flag: run the callback before the class handler
} lv_event_code_t;

typedef void (*lv_event_cb_t)(lv_event_t* e);

typedef struct {
    lv_event_cb_t cb;
    void* user_data;
    uint32_t filter;
} lv_event_dsc_t;

struct _lv_event_t {
    void* current_target;
    void* original_target;
    lv_event_code_t code;
    void* user_data;
    void* param;
    lv_event_t* prev;
    uint8_t deleted : 1;         // the original or the current target was deleted
    uint8_t current_deleted : 1; // the current target itself was deleted
    uint8_t stop_processing : 1;
    uint8_t stop_bubbling : 1;
};

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param);
// Calls the event handler of the nearest base of class_p that has one (null: of the object's class).
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e);
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
uint32_t lv_obj_get_event_count(lv_obj_t* obj);
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
bool lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);

void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
lv_event_code_t lv_event_get_code(lv_event_t* e);
void* lv_event_get_param(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);
void lv_event_stop_bubbling(lv_event_t* e);
void lv_event_stop_processing(lv_event_t* e);
lv_layer_t* lv_event_get_layer(lv_event_t* e);
lv_anim_t* lv_event_get_scroll_anim(lv_event_t* e);
lv_point_t* lv_event_get_self_size_info(lv_event_t* e);
const lv_area_t* lv_event_get_old_size(lv_event_t* e);

#ifdef __cplusplus
}
#endif
