/*
 * Keeps each object's scroll offset in scroll_x and scroll_y; the layout pass subtracts these
 * offsets when placing children by alignment. Scrolling therefore only changes the offsets, marks
 * the screen's layout dirty, invalidates and sends LV_EVENT_SCROLL. Animated scrolls run one
 * animation per axis, whose value is the absolute offset. Bounded scrolling and scroll-into-view
 * compute a delta from the children's laid-out coordinates and then go through lv_obj_scroll_by,
 * so they update the layout first.
 */
#include "../misc/lv_anim.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

// Invalidates only on a real change, since the mode only affects how the post part is drawn.
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode) {
    if(obj->scrollbar_mode == mode) return;
    obj->scrollbar_mode = mode;
    lv_obj_invalidate(obj);
}

lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj) { return (lv_scrollbar_mode_t)obj->scrollbar_mode; }
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir) { obj->scroll_dir = (uint8_t)dir; }
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj) { return (lv_dir_t)obj->scroll_dir; }
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align) { obj->scroll_snap_x = (uint8_t)align; }
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align) { obj->scroll_snap_y = (uint8_t)align; }
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj) { return (lv_scroll_snap_t)obj->scroll_snap_x; }
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj) { return (lv_scroll_snap_t)obj->scroll_snap_y; }
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) { return obj->scroll_x; }
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) { return obj->scroll_y; }
int32_t lv_obj_get_scroll_top(lv_obj_t* obj) { return obj->scroll_y; }
int32_t lv_obj_get_scroll_left(lv_obj_t* obj) { return obj->scroll_x; }

// Updates the layout first because it reads coords. The result is how far the lowest child,
// including its bottom margin, reaches past the content bottom edge. Example: content bottom 200,
// child y2 250, margin 10 gives 60. The result is 0 when no child counts or none extends below.
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    int32_t child_res = LV_COORD_MIN;
    for(uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t* c = obj->children[i];
        if(lv_obj_has_flag_any(c, (lv_obj_flag_t)(LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))) continue;
        child_res = LV_MAX(child_res, c->coords.y2 + lv_obj_get_style_margin_bottom(c, LV_PART_MAIN));
    }
    if(child_res == LV_COORD_MIN) return 0;
    return LV_MAX(child_res - (obj->coords.y2 - lv_obj_pad_bottom(obj)), 0);
}

// The horizontal counterpart of lv_obj_get_scroll_bottom: how far the rightmost child plus its
// right margin reaches past the content right edge.
int32_t lv_obj_get_scroll_right(lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    int32_t child_res = LV_COORD_MIN;
    for(uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t* c = obj->children[i];
        if(lv_obj_has_flag_any(c, (lv_obj_flag_t)(LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))) continue;
        child_res = LV_MAX(child_res, c->coords.x2 + lv_obj_get_style_margin_right(c, LV_PART_MAIN));
    }
    if(child_res == LV_COORD_MIN) return 0;
    return LV_MAX(child_res - (obj->coords.x2 - lv_obj_pad_right(obj)), 0);
}

// Pixels per second of animated scrolling.
static const uint32_t kScrollSpeed = 400;

// A positive dx moves the content right, so scroll_x decreases by dx.
static void scroll_by_raw(lv_obj_t* obj, int32_t dx, int32_t dy) {
    if(dx == 0 && dy == 0) return;
    obj->scroll_x -= dx;
    obj->scroll_y -= dy;
    // Children move with the content; only this subtree changes.
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
    lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr);
}

// v is the target scroll_x, so the delta scroll_x - v leaves scroll_x exactly at v after each
// step.
static void scroll_x_anim(void* var, int32_t v) {
    lv_obj_t* obj = (lv_obj_t*)var;
    scroll_by_raw(obj, obj->scroll_x - v, 0);
}

static void scroll_y_anim(void* var, int32_t v) {
    lv_obj_t* obj = (lv_obj_t*)var;
    scroll_by_raw(obj, 0, obj->scroll_y - v);
}

static void scroll_end_cb(lv_anim_t* a) { lv_obj_send_event((lv_obj_t*)a->var, LV_EVENT_SCROLL_END, nullptr); }

// Duration scales with the distance from to to at kScrollSpeed. If the duration is 0, the
// animation never starts and its completed callback cannot fire. The final value is then applied
// directly and SCROLL_END is sent here instead.
static void scroll_axis_animated(lv_obj_t* obj, lv_anim_exec_xcb_t cb, int32_t from, int32_t to) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, cb);
    lv_anim_set_values(&a, from, to);
    lv_anim_set_duration(&a, lv_anim_speed_to_time(kScrollSpeed, from, to));
    lv_anim_set_completed_cb(&a, scroll_end_cb);
    // Handlers of the scroll start may shorten the animation (0: jump at once).
    lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, &a);
    if(a.duration == 0) {
        cb(obj, to);
        lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
        return;
    }
    lv_anim_start(&a);
}

// With animation, each non-zero axis runs its own animation and sends its own begin and end
// events. Without animation, pending scroll animations are deleted first so they cannot overwrite
// the jump.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    if(dx == 0 && dy == 0) return;
    if(anim_en == LV_ANIM_ON) {
        if(dx) scroll_axis_animated(obj, scroll_x_anim, obj->scroll_x, obj->scroll_x - dx);
        if(dy) scroll_axis_animated(obj, scroll_y_anim, obj->scroll_y, obj->scroll_y - dy);
        return;
    }
    lv_anim_delete(obj, scroll_x_anim);
    lv_anim_delete(obj, scroll_y_anim);
    lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, nullptr);
    scroll_by_raw(obj, dx, dy);
    lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
}

// Converts scroll_x to a content position, where 0 is the start. It stops at 0 and never scrolls
// past scroll_left + scroll_right. Example: scroll_x 10, scroll_right 30 gives a limit of 40. dx
// -100 would reach -110, is clamped to -40 and is passed on as dx -30, leaving scroll_x at 40. The
// vertical axis is handled the same way.
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    if(dx == 0 && dy == 0) return;
    lv_obj_update_layout(obj);
    int32_t x_current = -obj->scroll_x;
    int32_t x_bounded = x_current + dx;
    if(x_bounded > 0) x_bounded = 0;
    // The far limit is checked only when moving toward the end, so scroll_right and scroll_bottom
    // are computed only then.
    if(x_bounded < x_current) {
        int32_t scroll_max = LV_MAX(lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj), 0);
        if(x_bounded < -scroll_max) x_bounded = -scroll_max;
    }
    int32_t y_current = -obj->scroll_y;
    int32_t y_bounded = y_current + dy;
    if(y_bounded > 0) y_bounded = 0;
    if(y_bounded < y_current) {
        int32_t scroll_max = LV_MAX(lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj), 0);
        if(y_bounded < -scroll_max) y_bounded = -scroll_max;
    }
    lv_obj_scroll_by(obj, x_bounded - x_current, y_bounded - y_current, anim_en);
}

void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en) {
    lv_obj_scroll_to_x(obj, x, anim_en);
    lv_obj_scroll_to_y(obj, y, anim_en);
}
// dx = scroll_x - x makes the resulting scroll_x equal x. No bounds are applied.
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en) { lv_obj_scroll_by(obj, obj->scroll_x - x, 0, anim_en); }
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en) { lv_obj_scroll_by(obj, 0, obj->scroll_y - y, anim_en); }

// How far the parent must scroll vertically to show the child (by its snap rule, else just into view).
static int32_t view_dy(lv_obj_t* parent, lv_obj_t* child) {
    // Snap START and END align the child's margin box with the matching content edge, and CENTER
    // aligns the child's centre without margins. Without snapping, the parent scrolls only as far
    // as needed.
    lv_area_t ca;
    lv_obj_get_content_coords(parent, &ca);
    int32_t top = child->coords.y1 - lv_obj_get_style_margin_top(child, LV_PART_MAIN);
    int32_t bottom = child->coords.y2 + lv_obj_get_style_margin_bottom(child, LV_PART_MAIN);
    switch(parent->scroll_snap_y) {
        case LV_SCROLL_SNAP_START: return ca.y1 - top;
        case LV_SCROLL_SNAP_END: return ca.y2 - bottom;
        case LV_SCROLL_SNAP_CENTER: return (ca.y1 + ca.y2) / 2 - (child->coords.y1 + child->coords.y2) / 2;
        default: break;
    }
    if(top < ca.y1) return ca.y1 - top;
    // When the child is lower than the view, the larger of the two negative shifts is used so its
    // top never leaves the view. Example: view 0..99, child 50..179 gives max(-80, -50) = -50,
    // putting the top at 0.
    if(bottom > ca.y2) return LV_MAX(ca.y2 - bottom, ca.y1 - top);
    return 0;
}

// The horizontal twin of view_dy, using scroll_snap_x and the left and right margins.
static int32_t view_dx(lv_obj_t* parent, lv_obj_t* child) {
    lv_area_t ca;
    lv_obj_get_content_coords(parent, &ca);
    int32_t left = child->coords.x1 - lv_obj_get_style_margin_left(child, LV_PART_MAIN);
    int32_t right = child->coords.x2 + lv_obj_get_style_margin_right(child, LV_PART_MAIN);
    switch(parent->scroll_snap_x) {
        case LV_SCROLL_SNAP_START: return ca.x1 - left;
        case LV_SCROLL_SNAP_END: return ca.x2 - right;
        case LV_SCROLL_SNAP_CENTER: return (ca.x1 + ca.x2) / 2 - (child->coords.x1 + child->coords.x2) / 2;
        default: break;
    }
    if(left < ca.x1) return ca.x1 - left;
    if(right > ca.x2) return LV_MAX(ca.x2 - right, ca.x1 - left);
    return 0;
}

// Only axes enabled in the parent's scroll_dir are used, and the move is bounded, so the child may
// end up only partly visible.
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    lv_obj_t* parent = obj->parent;
    if(parent == nullptr || !lv_obj_has_flag(parent, LV_OBJ_FLAG_SCROLLABLE)) return;
    lv_obj_update_layout(obj);
    int32_t dx = (parent->scroll_dir & LV_DIR_HOR) ? view_dx(parent, obj) : 0;
    int32_t dy = (parent->scroll_dir & LV_DIR_VER) ? view_dy(parent, obj) : 0;
    lv_obj_scroll_by_bounded(parent, dx, dy, anim_en);
}

// Works from the innermost pair outward, so each ancestor is scrolled into its own parent after
// the inner one moved.
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    for(lv_obj_t* o = obj; o && o->parent; o = o->parent) lv_obj_scroll_to_view(o, anim_en);
}

// Reports only running scroll animations; an immediate scroll is never seen as scrolling.
bool lv_obj_is_scrolling(const lv_obj_t* obj) {
    return lv_anim_get((void*)obj, scroll_x_anim) != nullptr || lv_anim_get((void*)obj, scroll_y_anim) != nullptr;
}
