/*
 * Applies a display's theme to an object and hands out the theme's fonts. lv_theme_apply clears
 * the object's styles first. It then walks from the furthest theme-inheritable base class down to
 * the object's own class, and at each step runs every theme in the parent chain, parents first.
 */
#include "lv_theme.h"

#include "../display/lv_display.h"
#include "../font/lv_font.h"

lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj) {
    // A null object reads the theme of the default display.
    lv_display_t* disp = obj ? lv_obj_get_display(obj) : lv_display_get_default();
    return lv_display_get_theme(disp);
}

static void apply_chain(lv_theme_t* th, lv_obj_t* obj) {
    // Parent themes run first, so a derived theme's callback runs after theirs.
    if(th->parent) apply_chain(th->parent, obj);
    if(th->apply_cb) th->apply_cb(th, obj);
}

static void apply_recursion(lv_theme_t* th, lv_obj_t* obj) {
    const lv_obj_class_t* original = obj->class_p;
    if(original->base_class && original->theme_inheritable == LV_OBJ_CLASS_THEME_INHERITABLE_TRUE) {
        // class_p is swapped only for the duration of the recursion, so callbacks that test the
        // class see the base class; it is then restored.
        obj->class_p = original->base_class;
        apply_recursion(th, obj);
        obj->class_p = original;
    }
    apply_chain(th, obj);
}

void lv_theme_apply(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    if(th == nullptr) return;
    lv_obj_remove_style_all(obj);
    apply_recursion(th, obj);
}

void lv_theme_set_parent(lv_theme_t* new_theme, lv_theme_t* parent) { new_theme->parent = parent; }
void lv_theme_set_apply_cb(lv_theme_t* theme, lv_theme_apply_cb_t apply_cb) { theme->apply_cb = apply_cb; }

const lv_font_t* lv_theme_get_font_small(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    // Falls back to LV_FONT_DEFAULT when there is no theme or the theme sets no font.
    return th && th->font_small ? th->font_small : LV_FONT_DEFAULT;
}
const lv_font_t* lv_theme_get_font_normal(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th && th->font_normal ? th->font_normal : LV_FONT_DEFAULT;
}
const lv_font_t* lv_theme_get_font_large(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th && th->font_large ? th->font_large : LV_FONT_DEFAULT;
}
