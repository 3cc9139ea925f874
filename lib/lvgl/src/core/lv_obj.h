/*
 * Declares the record every object is built on, along with the calls that walk and edit the object
 * tree, read and change flags and states, lay out, style and scroll objects, and prepare draw
 * descriptors. An instance is allocated at least as large as lv_obj_t and used through it. Its
 * class pointer chain decides construction, destruction and event handling. Style selectors carry
 * a part in bits 16 to 23 and a state in the low 16 bits. One setter and one getter per style
 * property are generated from LV_STYLE_PROP_LIST. Position and size setters take effect at the
 * next layout update.
 */
#pragma once
// The base object: tree, flags, states, sizes and positions, local styles, scrolling.
#include "../misc/lv_anim.h"
#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_style.h"
#include "../misc/lv_types.h"
#include "lv_event.h"
#include "lv_obj_class.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t lv_part_t;
typedef uint16_t lv_state_t;
// Example: LV_PART_SCROLLBAR | LV_STATE_PRESSED is 0x010020, which splits into part 0x010000 and
// state 0x0020.
typedef uint32_t lv_style_selector_t; // part | state

// States are single bits, so an object holds several at once; CHECKED | PRESSED is 0x0021.
// LV_STATE_ANY spans all 16 state bits.
enum {
    LV_STATE_DEFAULT = 0x0000,
    LV_STATE_CHECKED = 0x0001,
    LV_STATE_FOCUSED = 0x0002,
    LV_STATE_FOCUS_KEY = 0x0004,
    LV_STATE_EDITED = 0x0008,
    LV_STATE_HOVERED = 0x0010,
    LV_STATE_PRESSED = 0x0020,
    LV_STATE_SCROLLED = 0x0040,
    LV_STATE_DISABLED = 0x0080,
    LV_STATE_ANY = 0xFFFF,
};

// Parts are counted values in the third byte, not bits, so ORing two parts gives a third one:
// SCROLLBAR | INDICATOR equals KNOB. LV_PART_ANY lies inside the mask used by
// lv_obj_style_get_selector_part.
enum {
    LV_PART_MAIN = 0x000000,
    LV_PART_SCROLLBAR = 0x010000,
    LV_PART_INDICATOR = 0x020000,
    LV_PART_KNOB = 0x030000,
    LV_PART_SELECTED = 0x040000,
    LV_PART_ITEMS = 0x050000,
    LV_PART_CURSOR = 0x060000,
    LV_PART_CUSTOM_FIRST = 0x080000,
    LV_PART_ANY = 0x0F0000,
};

// Bits of obj->flags. A change to HIDDEN, IGNORE_LAYOUT, FLOATING or FLEX_IN_NEW_TRACK dirties the
// layout. Any change invalidates the object.
typedef enum {
    LV_OBJ_FLAG_HIDDEN = (1L << 0),
    LV_OBJ_FLAG_CLICKABLE = (1L << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1L << 2),
    LV_OBJ_FLAG_CHECKABLE = (1L << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1L << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1L << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1L << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1L << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1L << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1L << 9),
    // Two bits at once; lv_obj_has_flag is true for it only when both are set.
    LV_OBJ_FLAG_SCROLL_CHAIN = (LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1L << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1L << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1L << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1L << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1L << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1L << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1L << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1L << 17),
    LV_OBJ_FLAG_FLOATING = (1L << 18),
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = (1L << 19),
    // An ancestor with this flag does not clip the areas its descendants invalidate.
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1L << 20),
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = (1L << 21),
    LV_OBJ_FLAG_LAYOUT_1 = (1L << 23),
    LV_OBJ_FLAG_LAYOUT_2 = (1L << 24),
    LV_OBJ_FLAG_WIDGET_1 = (1L << 25),
    LV_OBJ_FLAG_WIDGET_2 = (1L << 26),
    LV_OBJ_FLAG_USER_1 = (1L << 27),
    LV_OBJ_FLAG_USER_2 = (1L << 28),
    LV_OBJ_FLAG_USER_3 = (1L << 29),
    LV_OBJ_FLAG_USER_4 = (1L << 30),
} lv_obj_flag_t;

// OFF never draws, ON draws even without overflow, ACTIVE draws only during a scroll, and AUTO
// draws only on overflow. The object's scrollbar mode starts as AUTO.
typedef enum {
    LV_SCROLLBAR_MODE_OFF,
    LV_SCROLLBAR_MODE_ON,
    LV_SCROLLBAR_MODE_ACTIVE,
    LV_SCROLLBAR_MODE_AUTO,
} lv_scrollbar_mode_t;

typedef enum {
    LV_SCROLL_SNAP_NONE,
    LV_SCROLL_SNAP_START,
    LV_SCROLL_SNAP_END,
    LV_SCROLL_SNAP_CENTER,
} lv_scroll_snap_t;

typedef struct {
    lv_style_t* style;
    lv_style_selector_t selector;
    bool is_local;
} lv_obj_style_t;

// An instance record begins with these fields. It is allocated zeroed, so every field not set at
// creation starts as 0 or null.
struct _lv_obj_t {
    const lv_obj_class_t* class_p;
    lv_obj_t* parent;
    // Packed array of child_cnt pointers in index order. It grows by one slot per added child, and
    // removal shifts the later entries down.
    lv_obj_t** children;
    uint32_t child_cnt;
    // style_cnt entries. Entries marked is_local own their style, which is reset and freed when
    // the object is destroyed.
    lv_obj_style_t* styles;
    uint32_t style_cnt;
    lv_event_dsc_t* events;
    uint32_t event_cnt;
    uint16_t event_walks;   // callback lists of this object being walked right now (nested sends)
    uint16_t event_removed; // descriptors removed during a walk, still in place with a null callback
    // When non-null, deletion removes the object from this group.
    lv_group_t* group_p;
    lv_display_t* disp; // screens only
    void* user_data;
    lv_area_t coords; // on the display, translation included
    int32_t scroll_x; // how far the content is scrolled (positive: content moved left/up)
    int32_t scroll_y;
    // Bits of lv_obj_flag_t.
    uint32_t flags;
    lv_state_t state;
    uint8_t scrollbar_mode;
    uint8_t scroll_snap_x;
    uint8_t scroll_snap_y;
    // lv_dir_t bits, LV_DIR_ALL at creation. The scrollbar is drawn only when a vertical bit is
    // set.
    uint8_t scroll_dir;
    // Set once deletion starts and never cleared, because the object is freed at the end of
    // deletion.
    uint8_t is_deleting : 1;
    uint8_t w_layout : 1; // width set by the parent's layout (flex grow)
    uint8_t h_layout : 1;
};

extern const lv_obj_class_t lv_obj_class;

// Allocates and initialises a plain object. A null parent makes a screen that spans the default
// display.
lv_obj_t* lv_obj_create(lv_obj_t* parent);
// Deletes the object and its children; every class destructor runs, the most derived first.
void lv_obj_delete(lv_obj_t* obj);
// Deletes the children only.
void lv_obj_clean(lv_obj_t* obj);
// False for null and for objects not reachable from any screen of any display.
bool lv_obj_is_valid(const lv_obj_t* obj);

// Tree.
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
// The topmost ancestor: the object itself for a screen, null for null.
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
// Negative ids count from the last child (-1).
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
// -1 for screens.
int32_t lv_obj_get_index(const lv_obj_t* obj);
// Appends obj as the parent's last child. It does nothing for screens, for a null parent or for
// the current parent.
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
// Negative indexes count from the end; out-of-range values are clamped to the first or last slot.
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
// Exactly this class.
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
// This class or one derived from it.
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);
void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
void* lv_obj_get_user_data(lv_obj_t* obj);

// Flags and states.
void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
// Changes only the given bits, then invalidates the object if anything changed.
void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
// Every bit of f must be set.
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);
// Every given bit must be set.
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
lv_group_t* lv_obj_get_group(const lv_obj_t* obj);

// Position and size (the coordinates follow at the next layout update).
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_center(lv_obj_t* obj);
void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout);
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
// Recomputes sizes and positions of the object's screen if anything changed.
void lv_obj_update_layout(const lv_obj_t* obj);
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
// Position relative to the parent's content area, as laid out.
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);
// Asks the class for its own content size again (after its text or image changed).
bool lv_obj_refresh_self_size(lv_obj_t* obj);
bool lv_obj_is_layout_positioned(const lv_obj_t* obj);
// Looks only at HIDDEN flags up the parent chain.
bool lv_obj_is_visible(const lv_obj_t* obj);
// Invalidates the object's own coords.
void lv_obj_invalidate(const lv_obj_t* obj);
// Clipped by each ancestor that does not have OVERFLOW_VISIBLE. Ignored for hidden objects and for
// screens that are not shown.
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area);

// Styles.
void lv_obj_add_style(lv_obj_t* obj, lv_style_t* style, lv_style_selector_t selector);
bool lv_obj_remove_style(lv_obj_t* obj, lv_style_t* style, lv_style_selector_t selector);
void lv_obj_remove_style_all(lv_obj_t* obj);
// Objects using a shared style changed after being added must be told.
void lv_obj_report_style_change(lv_style_t* style);
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value, lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part);
// Keeps bits 16 to 23; example 0x010020 gives LV_PART_SCROLLBAR.
static inline lv_part_t lv_obj_style_get_selector_part(lv_style_selector_t selector) { return selector & 0xFF0000; }
// Keeps the low 16 bits; example 0x010020 gives LV_STATE_PRESSED.
static inline lv_state_t lv_obj_style_get_selector_state(lv_style_selector_t selector) { return (lv_state_t)(selector & 0xFFFF); }

// X-macro applied once per style property. It declares lv_obj_set_style_<name> and an inline
// lv_obj_get_style_<name> that reads the given member of the returned value and casts it to type.
// For example, width yields lv_obj_get_style_width, which the scrollbar drawing calls. The inherit
// argument is unused here.
#define LV_OBJ_X_STYLE_API(name, ID, type, member, inherit)                                          \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector);          \
    static inline type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {               \
        return (type)lv_obj_get_style_prop(obj, part, LV_STYLE_##ID).member;                        \
    }
LV_STYLE_PROP_LIST(LV_OBJ_X_STYLE_API)
#undef LV_OBJ_X_STYLE_API

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector);

// Flex layout.
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place, lv_flex_align_t track_cross_place);
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);

// Scrolling.
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir);
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj);
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align);
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align);
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
// The scrollbar drawing reads this and lv_obj_get_scroll_bottom as the overflow above and below,
// treating negative values as none.
int32_t lv_obj_get_scroll_top(lv_obj_t* obj);
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj);
int32_t lv_obj_get_scroll_left(lv_obj_t* obj);
int32_t lv_obj_get_scroll_right(lv_obj_t* obj);
// Moves the content by dx/dy (positive: content moves right/down).
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
// As lv_obj_scroll_by, but never past the content's edges.
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en);
// ACTIVE scrollbars are drawn only while this is true.
bool lv_obj_is_scrolling(const lv_obj_t* obj);

// Drawing helpers for classes.
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, struct _lv_draw_rect_dsc_t* draw_dsc);
void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, struct _lv_draw_label_dsc_t* draw_dsc);
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, struct _lv_draw_image_dsc_t* draw_dsc);

#ifdef __cplusplus
}
#endif
