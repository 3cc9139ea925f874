// Items are placed along the main axis in tracks (one track unless wrapping); in reverse flows the
// children are taken last to first. Margins count as part of an item.
#include "lv_flex.h"

#include "../core/lv_obj_private.h"
#include "../misc/lv_mem.h"

namespace {

struct Item {
    lv_obj_t* obj;
    int32_t main; // size along the main axis, margins excluded
    int32_t cross;
    int32_t m_start, m_end; // margins along the main axis
    int32_t c_start, c_end; // margins along the cross axis
    uint8_t grow;
};

struct Flex {
    bool row;
    bool wrap;
    bool rev;
    lv_flex_align_t main_place;
    lv_flex_align_t cross_place;
    lv_flex_align_t track_place;
    int32_t main_gap;
    int32_t track_gap;
};

Flex read_flex(const lv_obj_t* cont) {
    Flex f;
    uint32_t flow = lv_obj_get_style_flex_flow(cont, LV_PART_MAIN);
    f.row = !(flow & LV_FLEX_COLUMN);
    f.wrap = flow & LV_FLEX_WRAP;
    f.rev = flow & LV_FLEX_REVERSE;
    f.main_place = lv_obj_get_style_flex_main_place(cont, LV_PART_MAIN);
    f.cross_place = lv_obj_get_style_flex_cross_place(cont, LV_PART_MAIN);
    f.track_place = lv_obj_get_style_flex_track_place(cont, LV_PART_MAIN);
    int32_t col = lv_obj_get_style_pad_column(cont, LV_PART_MAIN);
    int32_t row = lv_obj_get_style_pad_row(cont, LV_PART_MAIN);
    f.main_gap = f.row ? col : row;
    f.track_gap = f.row ? row : col;
    return f;
}

// Measures the items; percentages refer to the content box (cw x ch, 0 when still unknown).
uint32_t collect(lv_obj_t* cont, const Flex& f, int32_t cw, int32_t ch, Item* items) {
    uint32_t n = 0;
    for(uint32_t k = 0; k < cont->child_cnt; k++) {
        lv_obj_t* c = cont->children[f.rev ? cont->child_cnt - 1 - k : k];
        if(!lv_obj_is_in_layout(c)) continue;
        Item& it = items[n++];
        it.obj = c;
        it.grow = lv_obj_get_style_flex_grow(c, LV_PART_MAIN);
        int32_t w = lv_obj_resolve_width(c, cw);
        int32_t h = lv_obj_resolve_height(c, ch, w);
        int32_t ml = lv_obj_get_style_margin_left(c, LV_PART_MAIN), mr = lv_obj_get_style_margin_right(c, LV_PART_MAIN);
        int32_t mt = lv_obj_get_style_margin_top(c, LV_PART_MAIN), mb = lv_obj_get_style_margin_bottom(c, LV_PART_MAIN);
        if(f.row) {
            it.main = w, it.cross = h, it.m_start = ml, it.m_end = mr, it.c_start = mt, it.c_end = mb;
        } else {
            it.main = h, it.cross = w, it.m_start = mt, it.m_end = mb, it.c_start = ml, it.c_end = mr;
        }
    }
    return n;
}

// Index after the last item of the track starting at `first`.
uint32_t track_end(const Item* items, uint32_t first, uint32_t n, const Flex& f, int32_t max_main) {
    if(!f.wrap) return n;
    int32_t used = 0;
    uint32_t i = first;
    for(; i < n; i++) {
        int32_t size = (items[i].grow ? 0 : items[i].main) + items[i].m_start + items[i].m_end;
        if(i > first && lv_obj_has_flag(items[i].obj, LV_OBJ_FLAG_FLEX_IN_NEW_TRACK)) break;
        if(i > first && used + f.main_gap + size > max_main) break;
        used += (i > first ? f.main_gap : 0) + size;
    }
    return i;
}

void place_content(lv_flex_align_t place, int32_t free, uint32_t cnt, int32_t* start, int32_t* gap) {
    *start = 0;
    *gap = 0;
    if(cnt == 0) return;
    switch(place) {
        case LV_FLEX_ALIGN_END: *start = free; break;
        case LV_FLEX_ALIGN_CENTER: *start = free / 2; break;
        case LV_FLEX_ALIGN_SPACE_EVENLY:
            *gap = free / (int32_t)(cnt + 1);
            *start = *gap;
            break;
        case LV_FLEX_ALIGN_SPACE_AROUND:
            *gap = free / (int32_t)cnt;
            *start = *gap / 2;
            break;
        case LV_FLEX_ALIGN_SPACE_BETWEEN:
            if(cnt > 1) *gap = free / (int32_t)(cnt - 1);
            else *start = free / 2;
            break;
        default: break;
    }
}

int32_t track_cross(const Item* items, uint32_t first, uint32_t last) {
    int32_t c = 0;
    for(uint32_t i = first; i < last; i++) c = LV_MAX(c, items[i].cross + items[i].c_start + items[i].c_end);
    return c;
}

int32_t track_main(const Item* items, uint32_t first, uint32_t last, int32_t gap) {
    int32_t m = 0;
    for(uint32_t i = first; i < last; i++) m += items[i].main + items[i].m_start + items[i].m_end + (i > first ? gap : 0);
    return m;
}

// Grow items of a track take their share of its free space; in a row their height follows the
// width they get (a wrapping label gets taller when it is narrower).
void grow_track(Item* items, uint32_t first, uint32_t last, const Flex& f, int32_t max_main, int32_t ch) {
    uint32_t grow_sum = 0;
    int32_t fixed = 0;
    for(uint32_t i = first; i < last; i++) {
        grow_sum += items[i].grow;
        fixed += (items[i].grow ? 0 : items[i].main) + items[i].m_start + items[i].m_end + (i > first ? f.main_gap : 0);
    }
    if(grow_sum == 0) return;
    int32_t free = LV_MAX(max_main - fixed, 0);
    int32_t given = 0;
    uint32_t grow_seen = 0;
    for(uint32_t i = first; i < last; i++) {
        Item& it = items[i];
        if(!it.grow) continue;
        grow_seen += it.grow;
        int32_t share = (int32_t)((int64_t)free * grow_seen / grow_sum) - given;
        given += share;
        it.main = share;
        if(f.row) it.cross = lv_obj_resolve_height(it.obj, ch, share);
    }
}

} // namespace

void lv_flex_content_size(lv_obj_t* cont, int32_t cw, lv_point_t* size) {
    Flex f = read_flex(cont);
    Item* items = (Item*)lv_malloc(sizeof(Item) * (cont->child_cnt + 1));
    uint32_t n = collect(cont, f, cw, 0, items);
    int32_t max_main = f.row && cw > 0 ? cw : LV_COORD_MAX;
    int32_t main_total = 0, cross_total = 0;
    uint32_t tracks = 0;
    for(uint32_t first = 0; first < n; tracks++) {
        uint32_t last = track_end(items, first, n, f, max_main);
        main_total = LV_MAX(main_total, track_main(items, first, last, f.main_gap));
        // With the row's width known, grow items are measured at the width they will be given:
        // a growing wrapping label makes a content-height row as tall as its lines. (The width
        // asked of a content-width row stays its items' own widths.)
        if(f.row && cw > 0) grow_track(items, first, last, f, max_main, 0);
        cross_total += track_cross(items, first, last) + (tracks ? f.track_gap : 0);
        first = last;
    }
    lv_free(items);
    size->x = f.row ? main_total : cross_total;
    size->y = f.row ? cross_total : main_total;
}

void lv_flex_arrange(lv_obj_t* cont) {
    Flex f = read_flex(cont);
    lv_area_t ca;
    lv_obj_get_content_coords(cont, &ca);
    int32_t cw = lv_area_get_width(&ca), ch = lv_area_get_height(&ca);
    int32_t max_main = f.row ? cw : ch;
    int32_t max_cross = f.row ? ch : cw;
    Item* items = (Item*)lv_malloc(sizeof(Item) * (cont->child_cnt + 1));
    uint32_t n = collect(cont, f, cw, ch, items);

    // Grow items take their share of the track's free space first; their cross size may follow.
    uint32_t track_cnt = 0;
    int32_t total_cross = 0;
    for(uint32_t first = 0; first < n; track_cnt++) {
        uint32_t last = track_end(items, first, n, f, max_main);
        grow_track(items, first, last, f, max_main, ch);
        total_cross += track_cross(items, first, last) + (track_cnt ? f.track_gap : 0);
        first = last;
    }

    int32_t cross_pos, track_extra_gap;
    if(f.wrap) {
        place_content(f.track_place, max_cross - total_cross, track_cnt, &cross_pos, &track_extra_gap);
    } else {
        cross_pos = 0;
        track_extra_gap = 0;
    }
    for(uint32_t first = 0; first < n;) {
        uint32_t last = track_end(items, first, n, f, max_main);
        int32_t t_cross = f.wrap ? track_cross(items, first, last) : max_cross;
        int32_t main_pos, extra_gap;
        place_content(f.main_place, max_main - track_main(items, first, last, f.main_gap), last - first, &main_pos, &extra_gap);
        for(uint32_t i = first; i < last; i++) {
            Item& it = items[i];
            int32_t room = t_cross - it.cross - it.c_start - it.c_end;
            int32_t c_off = it.c_start;
            if(f.cross_place == LV_FLEX_ALIGN_END) c_off += room;
            else if(f.cross_place == LV_FLEX_ALIGN_CENTER) c_off += room / 2;
            int32_t m_off = main_pos + it.m_start;
            it.obj->w_layout = f.row && it.grow;
            it.obj->h_layout = !f.row && it.grow;
            lv_area_t a;
            if(f.row) {
                a.x1 = ca.x1 + m_off - cont->scroll_x;
                a.y1 = ca.y1 + cross_pos + c_off - cont->scroll_y;
                a.x2 = a.x1 + it.main - 1;
                a.y2 = a.y1 + it.cross - 1;
            } else {
                a.x1 = ca.x1 + cross_pos + c_off - cont->scroll_x;
                a.y1 = ca.y1 + m_off - cont->scroll_y;
                a.x2 = a.x1 + it.cross - 1;
                a.y2 = a.y1 + it.main - 1;
            }
            lv_obj_set_coords_from_layout(it.obj, &a);
            main_pos += it.main + it.m_start + it.m_end + f.main_gap + extra_gap;
        }
        cross_pos += t_cross + f.track_gap + track_extra_gap;
        first = last;
    }
    lv_free(items);
}
