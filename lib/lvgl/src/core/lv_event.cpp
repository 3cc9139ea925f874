/*
 * Dispatches events to GUI objects. lv_obj_send_event links an event on its own stack frame into
 * the global event_head chain, then send_core runs the object's preprocess callbacks, its class
 * handler and its normal callbacks, and repeats on the parent while the event bubbles. Callback
 * descriptors live in a per-object array grown by realloc; event_walks counts walks in progress,
 * so a removal during a walk only clears the descriptor and end_walk compacts the array later.
 * lv_event_mark_deleted flags every in-flight event whose target is deleted, which makes the
 * dispatch loops stop.
 */
#include "lv_event.h"

#include "../misc/lv_mem.h"
#include "lv_global.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

// The listed codes concern only the object itself (drawing, hit testing, sizing, deletion, child
// notices), so they stay on it; every other code may move to the parent.
static bool event_bubbles(lv_event_code_t code) {
    switch(code) {
        case LV_EVENT_HIT_TEST:
        case LV_EVENT_COVER_CHECK:
        case LV_EVENT_REFR_EXT_DRAW_SIZE:
        case LV_EVENT_DRAW_MAIN_BEGIN:
        case LV_EVENT_DRAW_MAIN:
        case LV_EVENT_DRAW_MAIN_END:
        case LV_EVENT_DRAW_POST_BEGIN:
        case LV_EVENT_DRAW_POST:
        case LV_EVENT_DRAW_POST_END:
        case LV_EVENT_GET_SELF_SIZE:
        case LV_EVENT_DELETE:
        case LV_EVENT_CHILD_CREATED:
        case LV_EVENT_CHILD_DELETED:
        case LV_EVENT_CHILD_CHANGED:
        case LV_EVENT_SIZE_CHANGED:
        case LV_EVENT_STYLE_CHANGED: return false;
        default: return true;
    }
}

// Ends a walk of the object's callbacks; the last one to end drops the descriptors removed meanwhile.
static void end_walk(lv_obj_t* obj) {
    // The decrement always runs; compaction waits until no walk of this object is left, since
    // nested sends to the same object each hold a walk. Example: four descriptors with the second
    // and fourth cleared leave two, in their old order.
    if(--obj->event_walks != 0 || obj->event_removed == 0) return;
    uint32_t kept = 0;
    for(uint32_t i = 0; i < obj->event_cnt; i++) {
        if(obj->events[i].cb != nullptr) obj->events[kept++] = obj->events[i];
    }
    obj->event_cnt = kept;
    obj->event_removed = 0;
}

static lv_result_t run_callbacks(lv_obj_t* obj, lv_event_t* e, bool preprocess) {
    // A callback may remove itself or others: while the list is walked a removal only clears the
    // descriptor, so the positions of the ones still to come stay where the walk expects them.
    obj->event_walks++;
    // event_cnt is re-read each pass, so a matching callback added during the walk also runs in
    // it.
    for(uint32_t i = 0; i < obj->event_cnt; i++) {
        // The descriptor is copied because a callback that adds a descriptor can realloc and move
        // the array.
        lv_event_dsc_t d = obj->events[i];
        // The preprocess bit decides which of the two passes runs the descriptor; the rest of the
        // filter is either LV_EVENT_ALL, which matches every code, or one exact code.
        bool is_pre = (d.filter & LV_EVENT_PREPROCESS) != 0;
        uint32_t filter = d.filter & ~(uint32_t)LV_EVENT_PREPROCESS;
        if(is_pre != preprocess || d.cb == nullptr) continue;
        if(filter != LV_EVENT_ALL && filter != (uint32_t)e->code) continue;
        e->user_data = d.user_data;
        d.cb(e);
        // If only the original target died while bubbling, this object still exists and its walk
        // count must be balanced; if the current target died, obj may already be freed and is not
        // touched.
        if(e->deleted) {
            if(!e->current_deleted) end_walk(obj); // else the object and its list are gone
            return LV_RESULT_INVALID;
        }
        // Breaking still reaches end_walk, so the count stays balanced.
        if(e->stop_processing) break;
    }
    end_walk(obj);
    return LV_RESULT_OK;
}

// stop_processing after the preprocess pass skips both the class handler and the normal callbacks;
// after the normal pass only stop_bubbling keeps the event from moving to the parent.
static lv_result_t send_core(lv_event_t* e) {
    lv_obj_t* obj = (lv_obj_t*)e->current_target;
    lv_result_t res = run_callbacks(obj, e, true);
    if(res != LV_RESULT_OK || e->stop_processing) return res;
    res = lv_obj_event_base(nullptr, e);
    if(res != LV_RESULT_OK || e->stop_processing) return res;
    res = run_callbacks(obj, e, false);
    if(res != LV_RESULT_OK) return res;
    // Only current_target moves to the parent; original_target keeps the object the event was sent
    // to, and the recursion goes one level per ancestor.
    if(!e->stop_bubbling && event_bubbles(e->code) && lv_obj_has_flag(obj, LV_OBJ_FLAG_EVENT_BUBBLE) && obj->parent) {
        e->current_target = obj->parent;
        return send_core(e);
    }
    return res;
}

// A null object sends nothing and returns OK. The event lives in this frame, so it is unlinked
// from event_head before returning; a target deleted during the send makes the result INVALID even
// when the last step returned OK.
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param) {
    if(obj == nullptr) return LV_RESULT_OK;
    lv_global_t* g = lv_global();
    lv_event_t e{};
    e.current_target = obj;
    e.original_target = obj;
    e.code = event_code;
    e.param = param;
    e.prev = g->event_head;
    g->event_head = &e;
    lv_result_t res = send_core(&e);
    g->event_head = e.prev;
    return e.deleted ? LV_RESULT_INVALID : res;
}

// Classes without a handler are skipped up the base chain, and user_data is cleared so the class
// handler does not see the data of the last callback that ran.
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e) {
    const lv_obj_class_t* base =
        class_p == nullptr ? ((lv_obj_t*)e->current_target)->class_p : class_p->base_class;
    while(base && base->event_cb == nullptr) base = base->base_class;
    if(base == nullptr) return LV_RESULT_OK;
    e->user_data = nullptr;
    base->event_cb(base, e);
    return e->deleted ? LV_RESULT_INVALID : LV_RESULT_OK;
}

// Walks every event being sent, nested ones included; deleted is set when either target matches,
// current_deleted only when the current one does.
void lv_event_mark_deleted(lv_obj_t* obj) {
    for(lv_event_t* e = lv_global()->event_head; e; e = e->prev) {
        if(e->current_target == obj || e->original_target == obj) e->deleted = 1;
        if(e->current_target == obj) e->current_deleted = 1;
    }
}

// Each add grows the array by one, so the returned pointer is valid only until the next add;
// adding the same callback twice gives two descriptors.
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data) {
    obj->events = (lv_event_dsc_t*)lv_realloc(obj->events, sizeof(lv_event_dsc_t) * (obj->event_cnt + 1));
    lv_event_dsc_t* d = &obj->events[obj->event_cnt++];
    d->cb = event_cb;
    d->filter = (uint32_t)filter;
    d->user_data = user_data;
    return d;
}

// Descriptors cleared during a walk but not yet compacted are not counted.
uint32_t lv_obj_get_event_count(lv_obj_t* obj) { return obj->event_cnt - obj->event_removed; }

// Only the first match is removed; a null callback returns false, so cleared descriptors never
// match. Outside a walk the later descriptors shift down one place and keep their order.
static bool remove_cb(lv_obj_t* obj, lv_event_cb_t event_cb, bool match_user_data, void* user_data) {
    if(event_cb == nullptr) return false;
    for(uint32_t i = 0; i < obj->event_cnt; i++) {
        if(obj->events[i].cb == event_cb && (!match_user_data || obj->events[i].user_data == user_data)) {
            if(obj->event_walks != 0) {
                obj->events[i].cb = nullptr;
                obj->event_removed++;
                return true;
            }
            for(uint32_t j = i; j + 1 < obj->event_cnt; j++) obj->events[j] = obj->events[j + 1];
            obj->event_cnt--;
            return true;
        }
    }
    return false;
}

// Matches on the callback alone, whatever user data its descriptor holds.
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb) { return remove_cb(obj, event_cb, false, nullptr); }
bool lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data) {
    return remove_cb(obj, event_cb, true, user_data);
}

void* lv_event_get_target(lv_event_t* e) { return e->original_target; }
void* lv_event_get_current_target(lv_event_t* e) { return e->current_target; }
lv_obj_t* lv_event_get_target_obj(lv_event_t* e) { return (lv_obj_t*)e->original_target; }
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e) { return (lv_obj_t*)e->current_target; }
// The preprocess bit is masked off so callbacks see the plain code.
lv_event_code_t lv_event_get_code(lv_event_t* e) { return (lv_event_code_t)(e->code & ~LV_EVENT_PREPROCESS); }
void* lv_event_get_param(lv_event_t* e) { return e->param; }
void* lv_event_get_user_data(lv_event_t* e) { return e->user_data; }
void lv_event_stop_bubbling(lv_event_t* e) { e->stop_bubbling = 1; }
void lv_event_stop_processing(lv_event_t* e) { e->stop_processing = 1; }

// param is the layer only for the six draw codes; for any other code the result is null.
lv_layer_t* lv_event_get_layer(lv_event_t* e) {
    switch(e->code) {
        case LV_EVENT_DRAW_MAIN_BEGIN:
        case LV_EVENT_DRAW_MAIN:
        case LV_EVENT_DRAW_MAIN_END:
        case LV_EVENT_DRAW_POST_BEGIN:
        case LV_EVENT_DRAW_POST:
        case LV_EVENT_DRAW_POST_END: return (lv_layer_t*)e->param;
        default: return nullptr;
    }
}

lv_anim_t* lv_event_get_scroll_anim(lv_event_t* e) {
    return e->code == LV_EVENT_SCROLL_BEGIN ? (lv_anim_t*)e->param : nullptr;
}

// param is read as an lv_obj_self_size_info_t, and the address of its size member is returned.
lv_point_t* lv_event_get_self_size_info(lv_event_t* e) {
    if(e->code != LV_EVENT_GET_SELF_SIZE) return nullptr;
    return &((lv_obj_self_size_info_t*)e->param)->size;
}

const lv_area_t* lv_event_get_old_size(lv_event_t* e) {
    return e->code == LV_EVENT_SIZE_CHANGED ? (const lv_area_t*)e->param : nullptr;
}
