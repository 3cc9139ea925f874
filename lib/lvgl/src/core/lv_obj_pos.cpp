// Sizes and positions. Sizes are resolved top-down (percentages of the parent's content box), with
// size-to-content measured bottom-up from the class's own content and the children.
#include "../display/lv_display_private.h"
#include "lv_global.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

// Upper bound on arrange passes per call of lv_obj_update_screen_layout; if the screen is still
// marked dirty after 8 rounds the bit stays set, so the next call carries on from there.
static const int kMaxLayoutRounds = 8;

// Each padding getter adds the border width, so the content box sits inside the border: pad_left
// 10 with border 2 gives 12. Content coordinates, content sizes and child placement all use these
// sums.
int32_t lv_obj_pad_left(const lv_obj_t* obj) {
    return lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + lv_obj_get_style_border_width(obj, LV_PART_MAIN);
}
int32_t lv_obj_pad_right(const lv_obj_t* obj) {
    return lv_obj_get_style_pad_right(obj, LV_PART_MAIN) + lv_obj_get_style_border_width(obj, LV_PART_MAIN);
}
int32_t lv_obj_pad_top(const lv_obj_t* obj) {
    return lv_obj_get_style_pad_top(obj, LV_PART_MAIN) + lv_obj_get_style_border_width(obj, LV_PART_MAIN);
}
int32_t lv_obj_pad_bottom(const lv_obj_t* obj) {
    return lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN) + lv_obj_get_style_border_width(obj, LV_PART_MAIN);
}

// Percentages are scaled against ref in 64-bit so large refs cannot overflow, and the division
// truncates: 50 % of 301 gives 150. Any other value, including LV_SIZE_CONTENT, passes through
// unchanged.
static int32_t resolve(int32_t v, int32_t ref) {
    if(LV_COORD_IS_PCT(v)) return (int32_t)((int64_t)ref * LV_COORD_GET_PCT(v) / 100);
    return v;
}

// Hidden, ignore-layout and floating objects are left for alignment placement; every other child
// is placed by its parent's flex layout.
bool lv_obj_is_in_layout(const lv_obj_t* obj) {
    return !lv_obj_has_flag_any(obj, (lv_obj_flag_t)(LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING));
}

static bool has_flex(const lv_obj_t* obj) { return lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX; }

// The class's handler for LV_EVENT_GET_SELF_SIZE fills info.size for the given width. The info is
// zero-initialised, so an object whose class does not answer measures 0 x 0.
lv_point_t lv_obj_get_self_size(lv_obj_t* obj, int32_t avail_width) {
    lv_obj_self_size_info_t info{};
    info.avail_width = avail_width;
    lv_obj_send_event(obj, LV_EVENT_GET_SELF_SIZE, &info);
    return info.size;
}

// Extent of the children measured for a size-to-content parent whose content width is cw.
static lv_point_t children_extent(lv_obj_t* obj, int32_t cw) {
    // Flex containers measure all their children in lv_flex_content_size. Without flex, the extent
    // is the largest child size, plus the pixel offset only for children anchored at the left or
    // top edge. A 100-wide child at x 20 aligned top-left reaches 120, while the same child
    // centred adds only 100.
    lv_point_t ext = {0, 0};
    if(has_flex(obj)) {
        lv_flex_content_size(obj, cw, &ext);
        return ext;
    }
    for(uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t* c = obj->children[i];
        // Only hidden and floating children are skipped here; children flagged to ignore layout
        // still count toward the parent's size.
        if(lv_obj_has_flag_any(c, (lv_obj_flag_t)(LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))) continue;
        int32_t sw = lv_obj_get_style_width(c, LV_PART_MAIN);
        int32_t sh = lv_obj_get_style_height(c, LV_PART_MAIN);
        // A percentage width adds nothing to the parent's width (it would depend on itself), but
        // once the content width is known it is what the child's height is measured at: a
        // 100 %-wide wrapping label must wrap at the parent's width, not at zero.
        int32_t own_w = lv_obj_resolve_width(c, cw);
        int32_t w = LV_COORD_IS_PCT(sw) ? 0 : own_w;
        // Percentage heights add nothing, for the same reason as widths. Other heights are
        // measured with a parent content height of 0 at the child's own resolved width.
        int32_t h = LV_COORD_IS_PCT(sh) ? 0 : lv_obj_resolve_height(c, 0, own_w);
        lv_align_t align = lv_obj_get_style_align(c, LV_PART_MAIN);
        int32_t x = lv_obj_get_style_x(c, LV_PART_MAIN);
        int32_t y = lv_obj_get_style_y(c, LV_PART_MAIN);
        // Offsets along an axis add to the extent only for alignments anchored at that axis's
        // start. Percentage offsets are ignored because they depend on the size being measured.
        bool left = align == LV_ALIGN_DEFAULT || align == LV_ALIGN_TOP_LEFT || align == LV_ALIGN_BOTTOM_LEFT || align == LV_ALIGN_LEFT_MID;
        bool top = align == LV_ALIGN_DEFAULT || align == LV_ALIGN_TOP_LEFT || align == LV_ALIGN_TOP_MID || align == LV_ALIGN_TOP_RIGHT;
        ext.x = LV_MAX(ext.x, w + (left && LV_COORD_IS_PX(x) ? x : 0));
        ext.y = LV_MAX(ext.y, h + (top && LV_COORD_IS_PX(y) ? y : 0));
    }
    return ext;
}

// The maximum is applied before the minimum, so the minimum wins when the two conflict. With v 50,
// min 80 and max 60, v is clamped to 60 and then raised to 80.
static int32_t clamp_size(int32_t v, int32_t min_v, int32_t max_v, int32_t ref) {
    int32_t mx = resolve(max_v, ref);
    int32_t mn = resolve(min_v, ref);
    if(v > mx) v = mx;
    if(v < mn) v = mn;
    return v;
}

// A root object takes the display's horizontal resolution and ignores its styles. For
// size-to-content, the class's own content and the children are measured at the width left under
// max_width after padding. The larger of the two is taken, padding is added back, and the result
// is clamped. Example: pads 5 + 5, self 40, children 70 gives 80.
int32_t lv_obj_resolve_width(lv_obj_t* obj, int32_t parent_cw) {
    if(obj->parent == nullptr) return lv_display_get_horizontal_resolution(obj->disp);
    int32_t s = lv_obj_get_style_width(obj, LV_PART_MAIN);
    int32_t w;
    if(s == LV_SIZE_CONTENT) {
        int32_t pads = lv_obj_pad_left(obj) + lv_obj_pad_right(obj);
        int32_t max_cw = resolve(lv_obj_get_style_max_width(obj, LV_PART_MAIN), parent_cw);
        // A max width at LV_COORD_MAX or above means the width is unbounded; the self size is then
        // asked for at LV_COORD_MAX.
        int32_t avail = max_cw >= LV_COORD_MAX ? LV_COORD_MAX : max_cw - pads;
        lv_point_t self = lv_obj_get_self_size(obj, avail);
        // When the width is unbounded, children are measured with content width 0, so
        // percentage-wide children resolve to zero width.
        lv_point_t ext = children_extent(obj, avail == LV_COORD_MAX ? 0 : avail);
        w = pads + LV_MAX(self.x, ext.x);
    } else {
        w = resolve(s, parent_cw);
    }
    return clamp_size(w, lv_obj_get_style_min_width(obj, LV_PART_MAIN), lv_obj_get_style_max_width(obj, LV_PART_MAIN), parent_cw);
}

// Needs the object's own width already resolved, because content height depends on it: text wraps
// at own_w minus horizontal padding. The self size is asked for at no less than 0. Percentages and
// min/max are resolved against the parent's content height.
int32_t lv_obj_resolve_height(lv_obj_t* obj, int32_t parent_ch, int32_t own_w) {
    if(obj->parent == nullptr) return lv_display_get_vertical_resolution(obj->disp);
    int32_t s = lv_obj_get_style_height(obj, LV_PART_MAIN);
    int32_t h;
    if(s == LV_SIZE_CONTENT) {
        int32_t cw = own_w - lv_obj_pad_left(obj) - lv_obj_pad_right(obj);
        lv_point_t self = lv_obj_get_self_size(obj, LV_MAX(cw, 0));
        lv_point_t ext = children_extent(obj, cw);
        h = lv_obj_pad_top(obj) + lv_obj_pad_bottom(obj) + LV_MAX(self.y, ext.y);
    } else {
        h = resolve(s, parent_ch);
    }
    return clamp_size(h, lv_obj_get_style_min_height(obj, LV_PART_MAIN), lv_obj_get_style_max_height(obj, LV_PART_MAIN), parent_ch);
}

// Translation is resolved against the object's own size, so translate_x 50 % on a 40-wide object
// shifts it by 20. An unchanged area returns early, with no invalidation and no event. Otherwise
// the old area and then the new one are invalidated. Translation never changes the size, so width
// and height are compared before the move, and SIZE_CHANGED receives the old area.
void lv_obj_set_coords_from_layout(lv_obj_t* obj, const lv_area_t* area) {
    lv_area_t a = *area;
    int32_t w = lv_area_get_width(&a);
    int32_t h = lv_area_get_height(&a);
    lv_area_move(&a, resolve(lv_obj_get_style_translate_x(obj, LV_PART_MAIN), w),
                 resolve(lv_obj_get_style_translate_y(obj, LV_PART_MAIN), h));
    if(a.x1 == obj->coords.x1 && a.y1 == obj->coords.y1 && a.x2 == obj->coords.x2 && a.y2 == obj->coords.y2) return;
    lv_area_t old = obj->coords;
    lv_obj_invalidate(obj);
    bool size_changed = lv_area_get_width(&old) != w || lv_area_get_height(&old) != h;
    obj->coords = a;
    lv_obj_invalidate(obj);
    if(size_changed) lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &old);
}

// Resolves the child's width, then its height at that width. It then adds the aligned offset
// inside the parent's content box. Default and TOP_LEFT keep the style offset as it is. Example:
// cw 200, w 50, CENTER, x 10 gives 10 + 100 - 25 = 85 from the content's left edge; each half is
// truncated on its own.
static void place_by_align(lv_obj_t* child, const lv_area_t* content, int32_t scroll_x, int32_t scroll_y) {
    int32_t cw = lv_area_get_width(content);
    int32_t ch = lv_area_get_height(content);
    int32_t w = lv_obj_resolve_width(child, cw);
    int32_t h = lv_obj_resolve_height(child, ch, w);
    int32_t x = resolve(lv_obj_get_style_x(child, LV_PART_MAIN), cw);
    int32_t y = resolve(lv_obj_get_style_y(child, LV_PART_MAIN), ch);
    switch(lv_obj_get_style_align(child, LV_PART_MAIN)) {
        case LV_ALIGN_TOP_MID: x += cw / 2 - w / 2; break;
        case LV_ALIGN_TOP_RIGHT: x += cw - w; break;
        case LV_ALIGN_BOTTOM_LEFT: y += ch - h; break;
        case LV_ALIGN_BOTTOM_MID:
            x += cw / 2 - w / 2;
            y += ch - h;
            break;
        case LV_ALIGN_BOTTOM_RIGHT:
            x += cw - w;
            y += ch - h;
            break;
        case LV_ALIGN_LEFT_MID: y += ch / 2 - h / 2; break;
        case LV_ALIGN_RIGHT_MID:
            x += cw - w;
            y += ch / 2 - h / 2;
            break;
        case LV_ALIGN_CENTER:
            x += cw / 2 - w / 2;
            y += ch / 2 - h / 2;
            break;
        default: break;
    }
    lv_area_t a;
    // Scroll offsets are subtracted, so a parent with scroll_x 30 draws its children 30 pixels
    // further left.
    a.x1 = content->x1 + x - scroll_x;
    a.y1 = content->y1 + y - scroll_y;
    a.x2 = a.x1 + w - 1;
    a.y2 = a.y1 + h - 1;
    lv_obj_set_coords_from_layout(child, &a);
}

// The content box is read once, before flex moves anything. Flex places its in-layout children,
// and every other child is placed by alignment. Recursion comes only after all siblings are
// placed, because each child's own arrange reads the coords just given to it.
static void arrange(lv_obj_t* obj) {
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    bool flex = has_flex(obj);
    if(flex) lv_flex_arrange(obj);
    for(uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t* c = obj->children[i];
        if(!flex || !lv_obj_is_in_layout(c)) place_by_align(c, &content, obj->scroll_x, obj->scroll_y);
    }
    for(uint32_t i = 0; i < obj->child_cnt; i++) arrange(obj->children[i]);
}

void lv_obj_update_screen_layout(lv_obj_t* scr) {
    if(scr == nullptr) return;
    // A size change may restyle an object (and ask for another round); bounded against loops.
    for(int round = 0; round < kMaxLayoutRounds && scr->w_layout; round++) {
        // The bit is cleared before arranging. A SIZE_CHANGED or style handler that marks the
        // layout dirty during the pass sets it again, which causes one more round.
        scr->w_layout = 0;
        arrange(scr);
    }
}

// Only the screen is marked, so any change rearranges the whole screen on the next update. An
// object with no screen marks nothing.
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) {
    lv_obj_t* scr = lv_obj_get_screen(obj);
    // On a screen the w_layout bit means "layout pending" (a screen is never sized by a layout).
    if(scr) scr->w_layout = 1;
}

// Arranges the whole screen that holds obj, not just obj's subtree, and only if the screen is
// marked dirty.
void lv_obj_update_layout(const lv_obj_t* obj) { lv_obj_update_screen_layout(lv_obj_get_screen(obj)); }

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}
// Position and size setters only write local styles with selector 0. Coordinates change on the
// next layout update, not here.
void lv_obj_set_x(lv_obj_t* obj, int32_t x) { lv_obj_set_style_x(obj, x, 0); }
void lv_obj_set_y(lv_obj_t* obj, int32_t y) { lv_obj_set_style_y(obj, y, 0); }

void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}
void lv_obj_set_width(lv_obj_t* obj, int32_t w) { lv_obj_set_style_width(obj, w, 0); }
void lv_obj_set_height(lv_obj_t* obj, int32_t h) { lv_obj_set_style_height(obj, h, 0); }
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) { lv_obj_set_style_align(obj, align, 0); }

// The offsets are applied relative to the aligned spot, so lv_obj_align(obj, LV_ALIGN_TOP_RIGHT,
// -5, 0) ends up 5 pixels left of the right edge.
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj) { lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0); }
void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout) { lv_obj_set_style_layout(obj, (uint16_t)layout, 0); }

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) { *coords = obj->coords; }

// Measures from the parent's content-left edge and adds the parent's scroll back. Example: parent
// x1 100, pad 10, scroll 0, child x1 130 gives 20. For aligned or translated children this is the
// resulting position, not the style x.
int32_t lv_obj_get_x(const lv_obj_t* obj) {
    if(obj->parent == nullptr) return obj->coords.x1;
    return obj->coords.x1 - obj->parent->coords.x1 - lv_obj_pad_left(obj->parent) + obj->parent->scroll_x;
}

int32_t lv_obj_get_y(const lv_obj_t* obj) {
    if(obj->parent == nullptr) return obj->coords.y1;
    return obj->coords.y1 - obj->parent->coords.y1 - lv_obj_pad_top(obj->parent) + obj->parent->scroll_y;
}

int32_t lv_obj_get_width(const lv_obj_t* obj) { return lv_area_get_width(&obj->coords); }
int32_t lv_obj_get_height(const lv_obj_t* obj) { return lv_area_get_height(&obj->coords); }
// Can be negative when padding and border exceed the object's width.
int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
    return lv_obj_get_width(obj) - lv_obj_pad_left(obj) - lv_obj_pad_right(obj);
}
int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
    return lv_obj_get_height(obj) - lv_obj_pad_top(obj) - lv_obj_pad_bottom(obj);
}

// Inclusive corners of the area inside padding and border; coords themselves are not changed.
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area) {
    area->x1 = obj->coords.x1 + lv_obj_pad_left(obj);
    area->y1 = obj->coords.y1 + lv_obj_pad_top(obj);
    area->x2 = obj->coords.x2 - lv_obj_pad_right(obj);
    area->y2 = obj->coords.y2 - lv_obj_pad_bottom(obj);
}

// Always reports true. The new self size is only measured on the next layout update of the screen.
bool lv_obj_refresh_self_size(lv_obj_t* obj) {
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
    return true;
}

// True only when the parent uses flex and the child takes part in layout; otherwise place_by_align
// positions it.
bool lv_obj_is_layout_positioned(const lv_obj_t* obj) {
    return obj->parent && has_flex(obj->parent) && lv_obj_is_in_layout(obj);
}

// Setting a flow also switches the container to the flex layout. The same holds for
// lv_obj_set_flex_align below.
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow) {
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place, lv_flex_align_t track_cross_place) {
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

// Marks the layout dirty through the parent, because growth changes how the parent shares its
// space.
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow) {
    lv_obj_set_style_flex_grow(obj, grow, 0);
    if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
}
