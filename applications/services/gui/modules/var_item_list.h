#pragma once
// VarItemList: a list of labelled values. Up and Down move the focus; Ok on a switch flips it, on
// any other item starts editing, where Left and Right step the value and Ok or Back end editing.
// Every change made through input is reported to the item's callback.
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VarItemTypeSpinbox = 0,
    VarItemTypeTimebox = 1,
    VarItemTypeSelector = 2,
    VarItemTypeSwitch = 3,
    VarItemTypeMax = 4,
} VarItemType;

// The bound is open: the value may step past it.
typedef enum {
    VarItemFlagMinIsInf = 1,
    VarItemFlagMaxIsInf = 2,
} VarItemFlag;

typedef struct VarItem VarItem;
typedef void (*VarItemChangeCallback)(VarItem* item, void* context);

typedef struct {
    char** text;
    uint32_t count;
} VarItemSelectorChoices;

typedef struct {
    char* key;
    int32_t value;
} VarItemKeyValue;

typedef struct {
    lv_obj_t base;
    lv_obj_t* arrow_left;
    lv_obj_t* text;
    lv_obj_t* arrow_right;
    int32_t min;
    int32_t max;
    int32_t step;
    int32_t value;
    uint32_t flags;
    char* suffix;
    VarItemSelectorChoices* choices;
    VarItemChangeCallback callback;
    void* context;
    VarItemType type;
} VarItemEditor;

struct VarItem {
    lv_obj_t base;
    lv_obj_t* cursor;
    lv_obj_t* label;
    VarItemEditor* editor;
};

typedef struct {
    Widget base;
    lv_group_t* group;
    VarItemEditor* edited;
} VarItemList;

extern const lv_obj_class_t var_item_list_lvgl_class;
extern const lv_obj_class_t var_item_lvgl_class;
extern const lv_obj_class_t var_item_cursor_lvgl_class;
extern const lv_obj_class_t var_item_editor_lvgl_class;
extern const lv_obj_class_t var_item_arrow_lvgl_class;

VarItemList* var_item_list_alloc(Widget* parent);
void var_item_list_free(VarItemList* instance);
Widget* var_item_list_get_base(VarItemList* instance);

// Minutes from `min_mn` to `max_mn`, shown as hours and minutes ("1:05").
VarItem* var_item_list_add_timebox(VarItemList* instance, const char* label, int32_t min_mn, int32_t max_mn,
                                   int32_t step_mn, VarItemChangeCallback callback, void* context);
// A number followed by `suffix` (may be null).
VarItem* var_item_list_add_spinbox(VarItemList* instance, const char* label, const char* suffix, int32_t min,
                                   int32_t max, int32_t step, VarItemChangeCallback callback, void* context);
// The value is the index of the choice shown; the texts are copied.
VarItem* var_item_list_add_selector(VarItemList* instance, const char* label, const char* suffix,
                                    const char* const* choice_text, uint32_t choice_count,
                                    VarItemChangeCallback callback, void* context);
// As a selector over the keys; var_item_set_value_key_value selects by value.
VarItem* var_item_list_add_selector_key_value(VarItemList* instance, const char* label, const char* suffix,
                                              const VarItemKeyValue* choices, uint32_t choice_count,
                                              VarItemChangeCallback callback, void* context);
// "Off" (0) or "On" (1).
VarItem* var_item_list_add_switch(VarItemList* instance, const char* label, VarItemChangeCallback callback,
                                  void* context);

// Limited to the item's bounds unless the flags open them; the callback is not called.
void var_item_set_value(VarItem* item, int32_t value);
// Selects the first choice whose value is `value`; false (and nothing changes) when none is.
bool var_item_set_value_key_value(VarItem* item, const VarItemKeyValue* choices, uint32_t choice_count, int32_t value);
int32_t var_item_get_value(const VarItem* item);
void var_item_set_flags(VarItem* item, uint32_t flags);

#ifdef __cplusplus
}
#endif
