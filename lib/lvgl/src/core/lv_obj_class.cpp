/*
 * Creates objects from class descriptors and tears down their class data. Allocation links a
 * zeroed instance into the tree, and initialisation then applies the theme and runs the
 * constructors base first. Destruction runs the destructors most derived first and frees local
 * styles. Whether an object is editable or joins the default group is decided along its base
 * chain.
 */
#include "../display/lv_display_private.h"
#include "../misc/lv_mem.h"
#include "lv_global.h"
#include "lv_group.h"
#include "lv_obj_private.h"
#include "../themes/lv_theme.h"

lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    uint32_t size = class_p->instance_size;
    // Derived records extend lv_obj_t, so the allocation is never smaller than the base record.
    if(size < sizeof(lv_obj_t)) size = sizeof(lv_obj_t);
    lv_obj_t* obj = (lv_obj_t*)lv_malloc_zeroed(size);
    obj->class_p = class_p;
    obj->parent = parent;
    obj->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
    obj->scroll_dir = LV_DIR_ALL;
    if(parent == nullptr) {
        lv_display_t* disp = lv_display_get_default();
        LV_ASSERT_NULL(disp);
        obj->disp = disp;
        lv_display_add_screen(disp, obj);
        // A screen spans its whole display; at 480x272 its coords are 0..479 by 0..271.
        lv_area_set(&obj->coords, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
    } else {
        parent->children = (lv_obj_t**)lv_realloc(parent->children, sizeof(lv_obj_t*) * (parent->child_cnt + 1));
        parent->children[parent->child_cnt++] = obj;
        // Until laid out the object sits at the parent's content origin, empty.
        obj->coords.x1 = parent->coords.x1;
        obj->coords.y1 = parent->coords.y1;
        // x2 = x1 - 1 and y2 = y1 - 1 make the area 0 wide and 0 high.
        obj->coords.x2 = parent->coords.x1 - 1;
        obj->coords.y2 = parent->coords.y1 - 1;
    }
    return obj;
}

static void construct(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    // Recursion reaches the root first, so base constructors run before derived ones.
    if(class_p->base_class) construct(class_p->base_class, obj);
    if(class_p->constructor_cb) class_p->constructor_cb(class_p, obj);
}

void lv_obj_class_init_obj(lv_obj_t* obj) {
    if(obj == nullptr) return;
    lv_obj_mark_layout_as_dirty(obj);
    lv_global_t* g = lv_global();
    // Styles added by the theme and the constructors trigger no refresh; a single
    // lv_obj_style_changed follows them.
    g->style_refresh_enabled = false;
    lv_theme_apply(obj);
    construct(obj->class_p, obj);
    g->style_refresh_enabled = true;
    lv_obj_style_changed(obj);
    lv_group_t* def_group = lv_group_get_default();
    // Joins only if a default group exists and the class chain resolves group_def to TRUE.
    if(def_group && lv_obj_is_group_def(obj)) lv_group_add_obj(def_group, obj);
    if(obj->parent) {
        lv_obj_send_event(obj->parent, LV_EVENT_CHILD_CHANGED, obj);
        lv_obj_send_event(obj->parent, LV_EVENT_CHILD_CREATED, obj);
        lv_obj_invalidate(obj);
    }
}

void lv_obj_destruct_and_free_styles(lv_obj_t* obj) {
    // The most derived destructor first; each sees the object as its own class.
    while(obj->class_p) {
        const lv_obj_class_t* c = obj->class_p;
        if(c->destructor_cb) c->destructor_cb(c, obj);
        // Stepping class_p lets each destructor see the object as its own class. When the root is
        // passed, class_p is put back to the root class.
        obj->class_p = c->base_class;
        if(obj->class_p == nullptr) {
            obj->class_p = c;
            break;
        }
    }
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(obj->styles[i].is_local) {
            lv_style_reset(obj->styles[i].style);
            lv_free(obj->styles[i].style);
        }
    }
    lv_free(obj->styles);
    obj->styles = nullptr;
    obj->style_cnt = 0;
}

bool lv_obj_is_editable(lv_obj_t* obj) {
    for(const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        // The first class that does not say INHERIT decides; a chain of INHERIT only gives false.
        if(c->editable != LV_OBJ_CLASS_EDITABLE_INHERIT) return c->editable == LV_OBJ_CLASS_EDITABLE_TRUE;
    }
    return false;
}

bool lv_obj_is_group_def(lv_obj_t* obj) {
    for(const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        if(c->group_def != LV_OBJ_CLASS_GROUP_DEF_INHERIT) return c->group_def == LV_OBJ_CLASS_GROUP_DEF_TRUE;
    }
    return false;
}
