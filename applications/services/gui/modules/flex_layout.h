#pragma once
// FlexLayout: a widget that arranges its children in a row or a column.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    Widget base;
} FlexLayout;

typedef enum {
    FlexLayoutTypeRow = 0,
    FlexLayoutTypeColumn = 1,
    FlexLayoutTypeMax = 2,
} FlexLayoutType;

typedef enum {
    FlexLayoutAlignStart = 0,
    FlexLayoutAlignEnd = 1,
    FlexLayoutAlignCenter = 2,
    FlexLayoutAlignSpaceEvenly = 3,
    FlexLayoutAlignSpaceAround = 4,
    FlexLayoutAlignSpaceBetween = 5,
} FlexLayoutAlign;

extern const lv_obj_class_t flex_layout_lvgl_class;

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type);
void flex_layout_free(FlexLayout* instance);
Widget* flex_layout_get_base(FlexLayout* instance);
// The gap between children along the flow.
void flex_layout_set_spacing(FlexLayout* instance, int32_t spacing);
// `cross` must be Start, End or Center.
void flex_layout_set_align(FlexLayout* instance, FlexLayoutAlign main, FlexLayoutAlign cross,
                           FlexLayoutAlign track_cross);
void flex_layout_set_wrap(FlexLayout* instance, bool wrap);
void flex_layout_set_reverse(FlexLayout* instance, bool reverse);
void flex_layout_set_child_widget_grow(FlexLayout* instance, Widget* child, uint8_t grow);

#ifdef __cplusplus
}
#endif
