/*
 * Keeps a focus group as a realloc-grown array of object pointers, with focused as an index into
 * it and -1 for none. Every focus change goes through focus_index, which defocuses the old object
 * before setting the new one's states, scrolling it into view if flagged and sending FOCUSED. Each
 * object points back through group_p, which add, remove and remove_all keep in step with the
 * array. focus_step walks the array, wrapping if allowed, and skips hidden or disabled objects.
 */
#include "lv_group.h"

#include "../misc/lv_mem.h"
#include "lv_global.h"
#include "lv_obj.h"

lv_group_t* lv_group_create(void) {
    // Zeroed, so the group starts empty, with no array, not editing and not frozen.
    lv_group_t* g = (lv_group_t*)lv_malloc_zeroed(sizeof(lv_group_t));
    g->focused = -1;
    g->wrap = true;
    return g;
}

void lv_group_delete(lv_group_t* group) {
    if(group == nullptr) return;
    // Objects are detached first so none keeps group_p pointing at the freed group.
    lv_group_remove_all_objs(group);
    if(lv_global()->group_default == group) lv_global()->group_default = nullptr;
    lv_free(group->objs);
    lv_free(group);
}

void lv_group_set_default(lv_group_t* group) { lv_global()->group_default = group; }
lv_group_t* lv_group_get_default(void) { return lv_global()->group_default; }

static void focus_state(lv_group_t* g, lv_obj_t* obj, bool focused) {
    if(focused) {
        lv_obj_add_state(obj, LV_STATE_FOCUSED);
        // EDITED follows the group's editing mode on every focus.
        lv_obj_set_state(obj, LV_STATE_EDITED, g->editing);
        if(lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS)) lv_obj_scroll_to_view_recursive(obj, LV_ANIM_ON);
        lv_obj_send_event(obj, LV_EVENT_FOCUSED, g);
    } else {
        lv_obj_remove_state(obj, (lv_state_t)(LV_STATE_FOCUSED | LV_STATE_EDITED | LV_STATE_FOCUS_KEY));
        lv_obj_send_event(obj, LV_EVENT_DEFOCUSED, g);
    }
}

static void focus_index(lv_group_t* g, int32_t idx) {
    if(g->focused == idx) return;
    if(g->focused >= 0) {
        lv_obj_t* old = g->objs[g->focused];
        // focused is cleared before the old object's DEFOCUSED is sent, so during that event the
        // group reports no focused object.
        g->focused = -1;
        focus_state(g, old, false);
    }
    g->focused = idx;
    if(idx >= 0) focus_state(g, g->objs[idx], true);
}

void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj) {
    if(obj->group_p == group) return;
    if(obj->group_p) lv_group_remove_obj(obj);
    obj->group_p = group;
    group->objs = (lv_obj_t**)lv_realloc(group->objs, sizeof(lv_obj_t*) * (group->obj_cnt + 1));
    group->objs[group->obj_cnt++] = obj;
    // The first object added to a group with nothing focused gets focus at once: an empty group
    // plus A focuses index 0.
    if(group->focused < 0) focus_index(group, (int32_t)group->obj_cnt - 1);
}

void lv_group_remove_obj(lv_obj_t* obj) {
    lv_group_t* g = obj->group_p;
    if(g == nullptr) return;
    int32_t idx = -1;
    for(uint32_t i = 0; i < g->obj_cnt; i++) {
        if(g->objs[i] == obj) idx = (int32_t)i;
    }
    if(idx < 0) return;
    bool was_focused = g->focused == idx;
    if(was_focused) {
        g->focused = -1;
        // An object being deleted gets no state change and no DEFOCUSED event.
        if(!obj->is_deleting) focus_state(g, obj, false);
    }
    for(uint32_t i = (uint32_t)idx; i + 1 < g->obj_cnt; i++) g->objs[i] = g->objs[i + 1];
    g->obj_cnt--;
    obj->group_p = nullptr;
    // Objects after the removed one shift down a place: with A, B, C focused on C (2), removing A
    // leaves C at 1 and focused at 1.
    if(g->focused > idx) g->focused--;
    // The focus moves on to the next object, as after a focus_next.
    if(was_focused && g->obj_cnt) focus_index(g, idx < (int32_t)g->obj_cnt ? idx : 0);
}

void lv_group_remove_all_objs(lv_group_t* group) {
    // The array stays allocated with a count of zero, and the next add reuses it through realloc.
    if(group->focused >= 0) focus_index(group, -1);
    for(uint32_t i = 0; i < group->obj_cnt; i++) group->objs[i]->group_p = nullptr;
    group->obj_cnt = 0;
}

void lv_group_focus_obj(lv_obj_t* obj) {
    lv_group_t* g = obj ? obj->group_p : nullptr;
    if(g == nullptr || g->frozen) return;
    for(uint32_t i = 0; i < g->obj_cnt; i++) {
        if(g->objs[i] == obj) {
            // Focusing a different object leaves edit mode; the old object loses EDITED when it is
            // defocused.
            if(g->editing && g->focused != (int32_t)i) g->editing = false;
            focus_index(g, (int32_t)i);
            return;
        }
    }
}

static void focus_step(lv_group_t* g, int32_t step) {
    if(g->frozen || g->obj_cnt == 0) return;
    // With nothing focused the first step lands on an end: three objects and a step of -1 start at
    // 3 and try index 2 first.
    int32_t start = g->focused < 0 ? (step > 0 ? -1 : (int32_t)g->obj_cnt) : g->focused;
    int32_t i = start;
    // At most obj_cnt tries; if no object is visible and enabled, focus stays where it was.
    for(uint32_t tries = 0; tries < g->obj_cnt; tries++) {
        i += step;
        if(i < 0 || i >= (int32_t)g->obj_cnt) {
            // Without wrap, stepping past either end leaves focus unchanged.
            if(!g->wrap) return;
            i = i < 0 ? (int32_t)g->obj_cnt - 1 : 0;
        }
        lv_obj_t* o = g->objs[i];
        if(lv_obj_is_visible(o) && !lv_obj_has_state(o, LV_STATE_DISABLED)) {
            focus_index(g, i);
            return;
        }
    }
}

void lv_group_focus_next(lv_group_t* group) { focus_step(group, 1); }
void lv_group_focus_prev(lv_group_t* group) { focus_step(group, -1); }
void lv_group_focus_freeze(lv_group_t* group, bool en) { group->frozen = en; }
lv_obj_t* lv_group_get_focused(const lv_group_t* group) {
    return group && group->focused >= 0 ? group->objs[group->focused] : nullptr;
}
void lv_group_set_wrap(lv_group_t* group, bool en) { group->wrap = en; }
bool lv_group_get_wrap(lv_group_t* group) { return group->wrap; }

// Changing the mode sends FOCUSED again to the focused object, with no DEFOCUSED before it.
void lv_group_set_editing(lv_group_t* group, bool edit) {
    if(group->editing == edit) return;
    group->editing = edit;
    lv_obj_t* f = lv_group_get_focused(group);
    if(f) {
        lv_obj_set_state(f, LV_STATE_EDITED, edit);
        lv_obj_send_event(f, LV_EVENT_FOCUSED, group);
    }
}

bool lv_group_get_editing(const lv_group_t* group) { return group->editing; }
uint32_t lv_group_get_obj_count(lv_group_t* group) { return group->obj_cnt; }
// An index past the end gives null.
lv_obj_t* lv_group_get_obj_by_index(lv_group_t* group, uint32_t index) {
    return index < group->obj_cnt ? group->objs[index] : nullptr;
}
