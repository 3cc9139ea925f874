/*
 * Implements the base object class and the object tree: creating and deleting objects, moving them
 * between and within parents, flags and states, and marking screen areas for redraw. Objects form
 * trees whose roots are display screens, and each parent keeps a packed children array that
 * creation, deletion, reparenting and reordering all edit in place. Deletion tears a subtree down
 * depth first. Changes to the tree, to layout-related flags or to states end by marking the layout
 * dirty, invalidating the covered area or refreshing styles. Invalidation reaches the display only
 * for visible objects on a shown screen or layer, clipped by their ancestors.
 */
#include "lv_obj.h"

#include "../display/lv_display_private.h"
#include "../draw/lv_draw.h"
#include "../misc/lv_mem.h"
#include "lv_global.h"
#include "lv_group.h"
#include "lv_obj_private.h"

static void lv_obj_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_obj_event(const lv_obj_class_t* class_p, lv_event_t* e);

// Root of every class chain. base_class is null, so construction starts here and destruction ends
// here. Objects of exactly this class are neither editable nor added to a default group.
const lv_obj_class_t lv_obj_class = {
    .base_class = nullptr,
    .constructor_cb = lv_obj_constructor,
    .destructor_cb = nullptr,
    .event_cb = lv_obj_event,
    .user_data = nullptr,
    .name = "obj",
    .width_def = LV_DPI_DEF,
    .height_def = LV_DPI_DEF,
    .editable = LV_OBJ_CLASS_EDITABLE_FALSE,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_FALSE,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// Allocation and initialisation are separate calls, so a derived class can use the same pair with
// its own class. A null parent makes a screen on the default display.
lv_obj_t* lv_obj_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Every object starts clickable and scrollable. Press lock, scroll-on-focus and scroll chaining
// are added only to objects with a parent, so screens never get them.
static void lv_obj_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    obj->flags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SNAPPABLE | LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ELASTIC |
                 LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW;
    if(obj->parent) obj->flags |= LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_SCROLL_ON_FOCUS | LV_OBJ_FLAG_SCROLL_CHAIN;
}

// Draws only a vertical scrollbar, at the right edge inset by the scrollbar part's right padding.
// Example with no padding and w = 4: height 100, top 50 and bottom 150 give content 300. The bar
// height is max(100*100/300, 4) = 33, the free range is 67, and the bar sits 67*50/200 = 16 px
// below the top.
static void draw_scrollbar(lv_obj_t* obj, lv_layer_t* layer) {
    if(obj->scrollbar_mode == LV_SCROLLBAR_MODE_OFF || !lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE)) return;
    if(!(obj->scroll_dir & LV_DIR_VER)) return;
    int32_t top = lv_obj_get_scroll_top(obj);
    int32_t bottom = lv_obj_get_scroll_bottom(obj);
    bool scrollable = top > 0 || bottom > 0;
    // AUTO shows the bar only when the content overflows, and ON shows it even without overflow.
    // ACTIVE also needs overflow and a scroll in progress.
    if(!scrollable && obj->scrollbar_mode != LV_SCROLLBAR_MODE_ON) return;
    if(obj->scrollbar_mode == LV_SCROLLBAR_MODE_ACTIVE && !lv_obj_is_scrolling(obj)) return;
    int32_t w = lv_obj_get_style_width(obj, LV_PART_SCROLLBAR);
    // A zero, negative or non-pixel width draws nothing.
    if(w <= 0 || !LV_COORD_IS_PX(w)) return;
    int32_t h = lv_area_get_height(&obj->coords);
    // Negative top or bottom values add nothing to the content height or to the scroll range.
    int32_t content_h = h + LV_MAX(top, 0) + LV_MAX(bottom, 0);
    int32_t track_top = obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR);
    int32_t track_h = h - lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR) - lv_obj_get_style_pad_bottom(obj, LV_PART_SCROLLBAR);
    if(track_h <= 0 || content_h <= 0) return;
    // The bar is never shorter than it is wide, however long the content.
    int32_t bar_h = LV_MAX(track_h * h / content_h, w);
    int32_t range = track_h - bar_h;
    int32_t scroll_range = LV_MAX(top, 0) + LV_MAX(bottom, 0);
    // With no scroll range the bar stays at the top of the track.
    int32_t bar_y = track_top + (scroll_range > 0 ? range * LV_MAX(top, 0) / scroll_range : 0);
    lv_area_t a;
    a.x2 = obj->coords.x2 - lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR);
    a.x1 = a.x2 - w + 1;
    a.y1 = bar_y;
    a.y2 = bar_y + bar_h - 1;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_SCROLLBAR, &dsc);
    lv_draw_rect(layer, &dsc, &a);
}

// Base event handling. It fills the main rectangle on DRAW_MAIN, draws the scrollbar on DRAW_POST
// and dirties the layout when children change.
static void lv_obj_event(const lv_obj_class_t*, lv_event_t* e) {
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    switch(lv_event_get_code(e)) {
        case LV_EVENT_DRAW_MAIN: {
            lv_draw_rect_dsc_t dsc;
            lv_draw_rect_dsc_init(&dsc);
            lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
            lv_draw_rect(lv_event_get_layer(e), &dsc, &obj->coords);
            break;
        }
        case LV_EVENT_DRAW_POST: draw_scrollbar(obj, lv_event_get_layer(e)); break;
        // Adding, reordering or deleting a child can change this object's layout.
        case LV_EVENT_CHILD_CHANGED:
        case LV_EVENT_CHILD_DELETED: lv_obj_mark_layout_as_dirty(obj); break;
        default: break;
    }
}

// ---- deletion ----

static void remove_from_parent(lv_obj_t* obj) {
    // Screens have no parent, so they are unregistered from their display instead.
    lv_obj_t* parent = obj->parent;
    if(parent == nullptr) {
        if(obj->disp) lv_display_remove_screen(obj->disp, obj);
        return;
    }
    uint32_t i = 0;
    while(i < parent->child_cnt && parent->children[i] != obj) i++;
    // An object that is not in its parent's list is left alone.
    if(i == parent->child_cnt) return;
    // Shifting keeps the children packed and in order. The array is not shrunk, so its capacity is
    // kept.
    for(; i + 1 < parent->child_cnt; i++) parent->children[i] = parent->children[i + 1];
    parent->child_cnt--;
}

// Recursive teardown of an object and its subtree. The is_deleting flag makes re-entry a no-op, so
// a DELETE handler that deletes the same object frees nothing twice.
static void delete_core(lv_obj_t* obj) {
    if(obj->is_deleting) return;
    obj->is_deleting = 1;
    // Sent before any child is removed, so handlers still see the whole subtree.
    lv_obj_send_event(obj, LV_EVENT_DELETE, nullptr);
    while(obj->child_cnt) delete_core(obj->children[0]);
    // Group membership, animations and event registration are detached before any memory is freed.
    if(obj->group_p) lv_group_remove_obj(obj);
    lv_anim_delete(obj, nullptr);
    lv_event_mark_deleted(obj);
    lv_obj_destruct_and_free_styles(obj);
    lv_free(obj->events);
    lv_free(obj->children);
    // Unlinking reads obj->parent, so it must run before the object itself is freed.
    remove_from_parent(obj);
    lv_free(obj);
}

void lv_obj_delete(lv_obj_t* obj) {
    // Null and objects already being deleted are ignored.
    if(obj == nullptr || obj->is_deleting) return;
    // Invalidates while coords still hold the old area, so the space the object covered is
    // redrawn.
    lv_obj_invalidate(obj);
    // The parent is read first because delete_core frees obj.
    lv_obj_t* parent = obj->parent;
    delete_core(obj);
    if(parent) {
        lv_obj_mark_layout_as_dirty(parent);
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, nullptr);
        lv_obj_send_event(parent, LV_EVENT_CHILD_DELETED, nullptr);
    }
}

// Unlike lv_obj_delete, it sends obj no CHILD_CHANGED or CHILD_DELETED events. Each child still
// gets its own DELETE event.
void lv_obj_clean(lv_obj_t* obj) {
    lv_obj_invalidate(obj);
    while(obj->child_cnt) delete_core(obj->children[0]);
    lv_obj_mark_layout_as_dirty(obj);
}

// Depth-first search of root's subtree, root included.
static bool contains(const lv_obj_t* root, const lv_obj_t* obj) {
    if(root == obj) return true;
    for(uint32_t i = 0; i < root->child_cnt; i++) {
        if(contains(root->children[i], obj)) return true;
    }
    return false;
}

// True only if obj can be reached from a screen of some display. The cost grows with the total
// number of objects.
bool lv_obj_is_valid(const lv_obj_t* obj) {
    if(obj == nullptr) return false;
    for(lv_display_t* d = lv_global()->disp_head; d; d = d->next) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) {
            if(contains(d->screens[i], obj)) return true;
        }
    }
    return false;
}

// ---- tree ----

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) { return obj ? obj->parent : nullptr; }

// Climbs to the topmost ancestor. A screen returns itself, and null returns null.
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
    while(obj && obj->parent) obj = obj->parent;
    return (lv_obj_t*)obj;
}

// Only screens carry disp, so the display is read from the object's screen.
lv_display_t* lv_obj_get_display(const lv_obj_t* obj) {
    const lv_obj_t* scr = lv_obj_get_screen(obj);
    return scr ? scr->disp : nullptr;
}

// Example with 3 children: -1 becomes 2 and -3 becomes 0. -4 becomes -1 and gives null, as does 3.
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx) {
    if(obj == nullptr) return nullptr;
    if(idx < 0) idx += (int32_t)obj->child_cnt;
    if(idx < 0 || idx >= (int32_t)obj->child_cnt) return nullptr;
    return obj->children[idx];
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) { return obj ? obj->child_cnt : 0; }

int32_t lv_obj_get_index(const lv_obj_t* obj) {
    // Screens are not in any children list, so they have no index.
    if(obj->parent == nullptr) return -1;
    for(uint32_t i = 0; i < obj->parent->child_cnt; i++) {
        if(obj->parent->children[i] == obj) return (int32_t)i;
    }
    return -1;
}

void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent) {
    // A screen cannot be given a parent, no object can be turned into a screen, and moving to the
    // current parent changes nothing.
    if(obj->parent == nullptr || parent == nullptr || obj->parent == parent) return;
    lv_obj_invalidate(obj);
    lv_obj_t* old = obj->parent;
    remove_from_parent(obj);
    // The object is appended, so it becomes the new parent's last child.
    parent->children = (lv_obj_t**)lv_realloc(parent->children, sizeof(lv_obj_t*) * (parent->child_cnt + 1));
    parent->children[parent->child_cnt++] = obj;
    obj->parent = parent;
    lv_obj_mark_layout_as_dirty(old);
    lv_obj_mark_layout_as_dirty(parent);
    lv_obj_send_event(old, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    // Inherited style values may differ under the new parent.
    lv_obj_style_changed(obj);
}

// Negative indexes count from the end, and the result is clamped to [0, child_cnt-1]. Example:
// with children A,B,C,D, moving A to 2 shifts B and C down one slot and puts A at 2, giving
// B,C,A,D.
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index) {
    lv_obj_t* parent = obj->parent;
    if(parent == nullptr) return;
    if(index < 0) index += (int32_t)parent->child_cnt;
    if(index < 0) index = 0;
    if(index >= (int32_t)parent->child_cnt) index = (int32_t)parent->child_cnt - 1;
    int32_t cur = lv_obj_get_index(obj);
    if(cur == index) return;
    // Moving toward the end shifts the children in between one slot down; the next loop does the
    // reverse.
    while(cur < index) {
        parent->children[cur] = parent->children[cur + 1];
        cur++;
    }
    while(cur > index) {
        parent->children[cur] = parent->children[cur - 1];
        cur--;
    }
    parent->children[index] = obj;
    lv_obj_mark_layout_as_dirty(parent);
    lv_obj_invalidate(parent);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
}

// -1 resolves to the last index, so the object becomes the last child.
void lv_obj_move_foreground(lv_obj_t* obj) { lv_obj_move_to_index(obj, -1); }
void lv_obj_move_background(lv_obj_t* obj) { lv_obj_move_to_index(obj, 0); }
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) { return obj->class_p; }
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) { return obj && obj->class_p == class_p; }

// Follows base_class links from the object's class, so lv_obj_class matches every object.
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    for(const lv_obj_class_t* c = obj ? obj->class_p : nullptr; c; c = c->base_class) {
        if(c == class_p) return true;
    }
    return false;
}

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) { obj->user_data = user_data; }
void* lv_obj_get_user_data(lv_obj_t* obj) { return obj->user_data; }

// ---- flags and states ----

static const uint32_t kLayoutFlags = LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING |
                                     LV_OBJ_FLAG_FLEX_IN_NEW_TRACK;

void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v) {
    uint32_t old = obj->flags;
    if(v) obj->flags |= (uint32_t)f;
    else obj->flags &= ~(uint32_t)f;
    if(old == obj->flags) return;
    // Only flags that affect placement dirty the layout. It is the parent's layout when there is a
    // parent, because the parent places the object.
    if((old ^ obj->flags) & kLayoutFlags) {
        lv_obj_mark_layout_as_dirty(obj->parent ? obj->parent : obj);
    }
    // A hidden object must vanish from the screen: invalidate with the flag cleared.
    bool hidden_now = obj->flags & LV_OBJ_FLAG_HIDDEN;
    // lv_obj_invalidate_area skips hidden objects, so HIDDEN is cleared for the call. This way
    // hiding redraws the area the object leaves, and showing redraws where it appears. Any other
    // flag change also invalidates.
    obj->flags &= ~(uint32_t)LV_OBJ_FLAG_HIDDEN;
    lv_obj_invalidate(obj);
    if(hidden_now) obj->flags |= LV_OBJ_FLAG_HIDDEN;
}

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f) { lv_obj_set_flag(obj, f, true); }
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f) { lv_obj_set_flag(obj, f, false); }
// Every bit of f must be set. SCROLL_CHAIN holds only when both HOR and VER are set, while
// lv_obj_has_flag_any accepts either.
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f) { return (obj->flags & (uint32_t)f) == (uint32_t)f; }
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f) { return (obj->flags & (uint32_t)f) != 0; }

// Styles are refreshed only when the state actually changes.
static void set_state(lv_obj_t* obj, lv_state_t new_state) {
    if(obj->state == new_state) return;
    obj->state = new_state;
    lv_obj_style_changed(obj);
}

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) { set_state(obj, (lv_state_t)(obj->state | state)); }
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) { set_state(obj, (lv_state_t)(obj->state & ~state)); }

void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v) {
    if(v) lv_obj_add_state(obj, state);
    else lv_obj_remove_state(obj, state);
}

lv_state_t lv_obj_get_state(const lv_obj_t* obj) { return obj->state; }
// Every given bit must be set, so LV_STATE_DEFAULT (0) is always held.
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) { return (obj->state & state) == state; }
lv_group_t* lv_obj_get_group(const lv_obj_t* obj) { return obj->group_p; }

// Checks only the HIDDEN flags of the object and its ancestors, not its position or whether its
// screen is shown.
bool lv_obj_is_visible(const lv_obj_t* obj) {
    for(const lv_obj_t* o = obj; o; o = o->parent) {
        if(lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN)) return false;
    }
    return true;
}

// ---- invalidation ----

void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area) {
    if(obj == nullptr || !lv_obj_is_visible(obj)) return;
    lv_display_t* disp = lv_obj_get_display(obj);
    if(disp == nullptr) return;
    lv_obj_t* scr = lv_obj_get_screen(obj);
    // Only the active screen and the display's three layers are drawn; any other screen is
    // skipped.
    if(scr != disp->act_scr && scr != disp->top_layer && scr != disp->sys_layer && scr != disp->bottom_layer) return;
    lv_area_t a = *area;
    // Only what the ancestors let through can be seen.
    for(const lv_obj_t* p = obj->parent; p; p = p->parent) {
        // An ancestor with visible overflow does not clip, but the ancestors above it still do.
        if(lv_obj_has_flag(p, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) continue;
        // If the area falls wholly outside an ancestor, nothing can be seen and nothing is
        // invalidated.
        if(!lv_area_intersect(&a, &a, &p->coords)) return;
    }
    lv_display_invalidate_area(disp, &a);
}

void lv_obj_invalidate(const lv_obj_t* obj) {
    if(obj == nullptr) return;
    lv_area_t a = obj->coords;
    // Scrollbars and overflowing children reach outside; an object clips its children to itself.
    lv_obj_invalidate_area(obj, &a);
}
