/*
 * Wraps an LVGL object in a flex layout. FlexLayoutType is cast straight to lv_flex_flow_t, so Row
 * (0) and Column (1) rely on LVGL's row and column flow values. The flow style is the only state
 * kept: spacing, wrap and reverse each read it back to decide which padding or bit to change. A
 * child-created handler stretches each new direct child across the layout.
 */
#include "flex_layout.h"

#include "widget_i.h"

// New children fill the layout across its flow until they are resized: a column's children take its
// width, a row's children its height.
static void flex_layout_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    if(lv_event_get_code(e) != LV_EVENT_CHILD_CREATED) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    // lv_obj_check_type compares the exact class, so only a flex layout itself runs this handler,
    // not a subclass.
    if(!lv_obj_check_type(obj, &flex_layout_lvgl_class)) return;
    lv_obj_t* child = (lv_obj_t*)lv_event_get_param(e);
    // Only direct children are stretched; an object created inside a child is left alone.
    if(child == nullptr || lv_obj_get_parent(child) != obj) return;
    // The stretch is applied once, at creation, so a child resized later keeps its own size.
    if(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) & LV_FLEX_COLUMN) {
        lv_obj_set_width(child, LV_PCT(100));
    } else {
        lv_obj_set_height(child, LV_PCT(100));
    }
}

WIDGET_CLASS(flex_layout_lvgl_class, "widget-flex-layout", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL, FlexLayout,
             nullptr, nullptr, flex_layout_event);

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type) {
    tavo_check(parent);
    tavo_check(type < FlexLayoutTypeMax);
    lv_obj_t* obj = widget_create_obj(&flex_layout_lvgl_class, &parent->base);
    lv_obj_set_flex_flow(obj, (lv_flex_flow_t)type);
    return (FlexLayout*)obj;
}

void flex_layout_free(FlexLayout* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* flex_layout_get_base(FlexLayout* instance) {
    tavo_check(instance);
    return &instance->base;
}

void flex_layout_set_spacing(FlexLayout* instance, int32_t spacing) {
    tavo_check(instance);
    lv_obj_t* obj = &instance->base.base;
    // Spacing goes to the row gap for a column and to the column gap for a row, following the
    // current flow.
    if(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) & LV_FLEX_COLUMN) {
        lv_obj_set_style_pad_row(obj, spacing, LV_PART_MAIN);
    } else {
        lv_obj_set_style_pad_column(obj, spacing, LV_PART_MAIN);
    }
}

static lv_flex_align_t flex_layout_map_align(FlexLayoutAlign align) {
    // Indexed by FlexLayoutAlign, so the entries must stay in the enum's order, 0 to 5.
    static const lv_flex_align_t map[] = {
        LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER,
        LV_FLEX_ALIGN_SPACE_EVENLY, LV_FLEX_ALIGN_SPACE_AROUND, LV_FLEX_ALIGN_SPACE_BETWEEN,
    };
    // An out-of-range value fails the check instead of reading past the table.
    tavo_check((unsigned)align < sizeof(map) / sizeof(map[0]));
    return map[align];
}

void flex_layout_set_align(FlexLayout* instance, FlexLayoutAlign main, FlexLayoutAlign cross,
                           FlexLayoutAlign track_cross) {
    tavo_check(instance);
    tavo_check(cross == FlexLayoutAlignStart || cross == FlexLayoutAlignEnd || cross == FlexLayoutAlignCenter);
    lv_obj_set_flex_align(&instance->base.base, flex_layout_map_align(main), flex_layout_map_align(cross),
                          flex_layout_map_align(track_cross));
}

static void flex_layout_set_flow_bit(FlexLayout* instance, uint32_t bit, bool set) {
    tavo_check(instance);
    lv_obj_t* obj = &instance->base.base;
    // Read-modify-write keeps the other flow bits: a column (1) given wrap becomes 1 |
    // LV_FLEX_WRAP and stays a column.
    uint32_t flow = lv_obj_get_style_flex_flow(obj, LV_PART_MAIN);
    flow = set ? (flow | bit) : (flow & ~bit);
    lv_obj_set_flex_flow(obj, (lv_flex_flow_t)flow);
}

void flex_layout_set_wrap(FlexLayout* instance, bool wrap) { flex_layout_set_flow_bit(instance, LV_FLEX_WRAP, wrap); }

void flex_layout_set_reverse(FlexLayout* instance, bool reverse) {
    flex_layout_set_flow_bit(instance, LV_FLEX_REVERSE, reverse);
}

void flex_layout_set_child_widget_grow(FlexLayout* instance, Widget* child, uint8_t grow) {
    tavo_check(instance && child);
    // Grow only means something for direct children of this layout, so any other widget fails the
    // check.
    tavo_check(lv_obj_get_parent(&child->base) == &instance->base.base);
    lv_obj_set_flex_grow(&child->base, grow);
}
