#pragma once
// Object classes: a class names its base, its constructor, destructor and event handler, its
// default size and the size of its instance record.
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_OBJ_CLASS_EDITABLE_INHERIT = 0,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_EDITABLE_FALSE,
} lv_obj_class_editable_t;

typedef enum {
    LV_OBJ_CLASS_GROUP_DEF_INHERIT = 0,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_FALSE,
} lv_obj_class_group_def_t;

typedef enum {
    LV_OBJ_CLASS_THEME_INHERITABLE_FALSE = 0, // the theme styles only this exact class
    LV_OBJ_CLASS_THEME_INHERITABLE_TRUE, // the theme first styles the object as its base class
} lv_obj_class_theme_inheritable_t;

struct _lv_obj_class_t {
    const lv_obj_class_t* base_class;
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    void* user_data;
    const char* name;
    int32_t width_def; // 0: take the base class's
    int32_t height_def;
    uint32_t editable : 2;
    uint32_t group_def : 2;
    uint32_t instance_size : 16;
    uint32_t theme_inheritable : 1;
};

// Allocates a zeroed instance of the class under parent (null: a screen of the default display).
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
// Applies the theme, runs the constructors base first, and tells the parent about the new child.
void lv_obj_class_init_obj(lv_obj_t* obj);
bool lv_obj_is_editable(lv_obj_t* obj);
bool lv_obj_is_group_def(lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
