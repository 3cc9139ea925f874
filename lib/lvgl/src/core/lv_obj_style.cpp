/*
 * Keeps each object's style entries in one array, with owned local styles first and added, shared
 * styles after them. Property lookup filters by part, picks the best-matching state, and for
 * inherited properties walks up the parents. Every change, whether adding, removing, setting a
 * local property or a change report, goes through lv_obj_style_changed, which marks the layout
 * dirty, invalidates and sends STYLE_CHANGED. The draw-descriptor helpers at the end copy resolved
 * style values into draw descriptors.
 */
#include "../draw/lv_draw.h"
#include "../misc/lv_mem.h"
#include "lv_global.h"
#include "lv_obj.h"
#include "lv_obj_private.h"
#include "../display/lv_display_private.h"

// Among entries for this part whose state bits are all set in the object's state, the highest
// numeric state value wins. On a tie the earlier entry wins because later equals are skipped;
// locals come first and the newest added style precedes older ones. An exact state match is the
// highest possible value, so the search stops there. State 0 counts because best starts at -1.
static bool style_lookup(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t* out) {
    int32_t best = -1;
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        const lv_obj_style_t* s = &obj->styles[i];
        if(lv_obj_style_get_selector_part(s->selector) != part) continue;
        lv_state_t st = lv_obj_style_get_selector_state(s->selector);
        if(st & ~obj->state) continue;
        if((int32_t)st <= best) continue;
        lv_style_value_t v;
        if(lv_style_get_prop(s->style, prop, &v) == LV_RESULT_OK) {
            *out = v;
            best = st;
            if(st == obj->state) break;
        }
    }
    return best >= 0;
}

// Inherited properties fall back to the parent's MAIN part, then the grandparent's, and so on. A
// non-inherited property stops after the object. Width and height without a style take the first
// non-zero class default along the base classes, else 0. Every other property takes its library
// default.
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    lv_style_value_t v;
    const bool inherit = lv_style_prop_is_inherited(prop);
    for(const lv_obj_t* o = obj; o; o = o->parent) {
        if(style_lookup(o, part, prop, &v)) return v;
        if(!inherit) break;
        part = LV_PART_MAIN;
    }
    if(prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT) {
        // Sizes default to the class's, the first one set along the base classes.
        for(const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
            int32_t d = prop == LV_STYLE_WIDTH ? c->width_def : c->height_def;
            if(d != 0) {
                v.num = d;
                return v;
            }
        }
        v.num = 0;
        return v;
    }
    return lv_style_prop_get_default(prop);
}

// Multiplies the opacities of the object and all its ancestors, using the given part only on the
// object itself. Two halves give about a quarter.
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part) {
    uint32_t opa = LV_OPA_COVER;
    for(const lv_obj_t* o = obj; o; o = o->parent) {
        opa = lv_opa_mix((lv_opa_t)opa, lv_obj_get_style_opa(o, o == obj ? part : (lv_part_t)LV_PART_MAIN));
    }
    return (lv_opa_t)opa;
}

// Forwards to lv_obj_invalidate on obj itself.
static void invalidate_tree(lv_obj_t* obj) { lv_obj_invalidate(obj); }

// Does nothing while style refresh is globally disabled, so changes made then leave the layout and
// screen untouched.
void lv_obj_style_changed(lv_obj_t* obj) {
    if(!lv_global()->style_refresh_enabled) return;
    lv_obj_mark_layout_as_dirty(obj);
    if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
    invalidate_tree(obj);
    lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
}

// Part and property are ignored; every refresh is handled as a full style change.
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t, lv_style_prop_t) { lv_obj_style_changed(obj); }

void lv_obj_add_style(lv_obj_t* obj, lv_style_t* style, lv_style_selector_t selector) {
    // Added styles go after the local ones; a later one wins over an earlier one.
    uint32_t pos = 0;
    while(pos < obj->style_cnt && obj->styles[pos].is_local) pos++;
    // The array grows by one. Entries from pos on move down one slot, so the new style lands right
    // after the locals, ahead of older added styles. The style is not owned and the same style may
    // be added twice.
    obj->styles = (lv_obj_style_t*)lv_realloc(obj->styles, sizeof(lv_obj_style_t) * (obj->style_cnt + 1));
    for(uint32_t i = obj->style_cnt; i > pos; i--) obj->styles[i] = obj->styles[i - 1];
    obj->styles[pos].style = style;
    obj->styles[pos].selector = selector;
    obj->styles[pos].is_local = false;
    obj->style_cnt++;
    lv_obj_style_changed(obj);
}

// Local styles are owned, so they are reset and freed; added styles are only unlinked. The array
// keeps its allocation.
static void remove_style_at(lv_obj_t* obj, uint32_t i) {
    if(obj->styles[i].is_local) {
        lv_style_reset(obj->styles[i].style);
        lv_free(obj->styles[i].style);
    }
    for(uint32_t j = i; j + 1 < obj->style_cnt; j++) obj->styles[j] = obj->styles[j + 1];
    obj->style_cnt--;
}

// A null style matches any style, and the selector LV_PART_ANY | LV_STATE_ANY matches any
// selector; local entries can be removed as well. i is not advanced after a removal because the
// next entry has moved into slot i.
bool lv_obj_remove_style(lv_obj_t* obj, lv_style_t* style, lv_style_selector_t selector) {
    bool removed = false;
    for(uint32_t i = 0; i < obj->style_cnt;) {
        const lv_obj_style_t* s = &obj->styles[i];
        bool sel_match = selector == ((uint32_t)LV_PART_ANY | (uint32_t)LV_STATE_ANY) || s->selector == selector;
        if((style == nullptr || s->style == style) && sel_match) {
            remove_style_at(obj, i);
            removed = true;
        } else {
            i++;
        }
    }
    if(removed) lv_obj_style_changed(obj);
    return removed;
}

// Removes from the end, so nothing shifts. A change is reported even when there were no styles.
void lv_obj_remove_style_all(lv_obj_t* obj) {
    while(obj->style_cnt) remove_style_at(obj, obj->style_cnt - 1);
    lv_obj_style_changed(obj);
}

// Reports each object at most once, even if it uses the style several times, and always visits
// every child. A null style reports every object that has any style.
static void report_in_tree(lv_obj_t* obj, lv_style_t* style) {
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(style == nullptr || obj->styles[i].style == style) {
            lv_obj_style_changed(obj);
            break;
        }
    }
    for(uint32_t i = 0; i < obj->child_cnt; i++) report_in_tree(obj->children[i], style);
}

// Walks every screen of every display, so any object showing the style refreshes.
void lv_obj_report_style_change(lv_style_t* style) {
    for(lv_display_t* d = lv_global()->disp_head; d; d = d->next) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) report_in_tree(d->screens[i], style);
    }
}

// Only the leading local entries are searched, and the last one with a matching selector is used.
// A missing local style is allocated zeroed and put at index 0. This keeps locals first, and the
// newest local then wins state ties in style_lookup.
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value, lv_style_selector_t selector) {
    lv_style_t* local = nullptr;
    for(uint32_t i = 0; i < obj->style_cnt && obj->styles[i].is_local; i++) {
        if(obj->styles[i].selector == selector) local = obj->styles[i].style;
    }
    if(local == nullptr) {
        local = (lv_style_t*)lv_malloc_zeroed(sizeof(lv_style_t));
        obj->styles = (lv_obj_style_t*)lv_realloc(obj->styles, sizeof(lv_obj_style_t) * (obj->style_cnt + 1));
        for(uint32_t i = obj->style_cnt; i > 0; i--) obj->styles[i] = obj->styles[i - 1];
        obj->styles[0].style = local;
        obj->styles[0].selector = selector;
        obj->styles[0].is_local = true;
        obj->style_cnt++;
    }
    lv_style_set_prop(local, prop, value);
    lv_obj_style_changed(obj);
}

// Stops at the first local entry for the selector that held the property. The emptied local style
// stays in place.
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector) {
    for(uint32_t i = 0; i < obj->style_cnt && obj->styles[i].is_local; i++) {
        if(obj->styles[i].selector == selector && lv_style_remove_prop(obj->styles[i].style, prop)) {
            lv_obj_style_changed(obj);
            return true;
        }
    }
    return false;
}

// num is zeroed first so a type narrower than num leaves the rest of the value cleared before the
// typed member is written.
#define LV_OBJ_X_STYLE_SETTER(name, ID, type, member, inherit)                               \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector) { \
        lv_style_value_t v;                                                                 \
        v.num = 0;                                                                          \
        v.member = value;                                                                   \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##ID, v, selector);                      \
    }
LV_STYLE_PROP_LIST(LV_OBJ_X_STYLE_SETTER)
#undef LV_OBJ_X_STYLE_SETTER

// A shorthand writes its one value to each property it stands for, in the order named.
template <typename... Props>
static void set_each(lv_obj_t* obj, int32_t value, lv_style_selector_t selector, Props... props) {
    lv_style_value_t v;
    v.num = value;
    (lv_obj_set_local_style_prop(obj, props, v, selector), ...);
}

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    set_each(obj, value, selector, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM);
}
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    set_each(obj, value, selector, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT);
}
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    set_each(obj, value, selector, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM);
}
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    set_each(obj, value, selector, LV_STYLE_PAD_ROW, LV_STYLE_PAD_COLUMN);
}
void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    set_each(obj, value, selector, LV_STYLE_MARGIN_LEFT, LV_STYLE_MARGIN_RIGHT, LV_STYLE_MARGIN_TOP,
             LV_STYLE_MARGIN_BOTTOM);
}
void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector) {
    lv_obj_set_style_width(obj, width, selector);
    lv_obj_set_style_height(obj, height, selector);
}

// Only these fields are written; the rest keep what the caller set. For MAIN, the object's opacity
// is left out here because lv_obj_redraw applies it to the whole object through a layer. Other
// parts mix their own opa into base.opa.
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc) {
    dsc->radius = lv_obj_get_style_radius(obj, part);
    dsc->bg_opa = lv_obj_get_style_bg_opa(obj, part);
    dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
    dsc->bg_grad_dir = lv_obj_get_style_bg_grad_dir(obj, part);
    dsc->bg_grad_color = lv_obj_get_style_bg_grad_color(obj, part);
    dsc->bg_main_stop = lv_obj_get_style_bg_main_stop(obj, part);
    dsc->bg_grad_stop = lv_obj_get_style_bg_grad_stop(obj, part);
    dsc->border_width = lv_obj_get_style_border_width(obj, part);
    dsc->border_color = lv_obj_get_style_border_color(obj, part);
    dsc->border_opa = lv_obj_get_style_border_opa(obj, part);
    if(part != LV_PART_MAIN) dsc->base.opa = lv_opa_mix(dsc->base.opa, lv_obj_get_style_opa(obj, part));
}

void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* dsc) {
    dsc->color = lv_obj_get_style_text_color(obj, part);
    dsc->opa = lv_obj_get_style_text_opa(obj, part);
    dsc->font = lv_obj_get_style_text_font(obj, part);
    dsc->letter_space = lv_obj_get_style_text_letter_space(obj, part);
    dsc->line_space = lv_obj_get_style_text_line_space(obj, part);
    dsc->align = lv_obj_get_style_text_align(obj, part);
}

// Fills only opacity and recoloring; the source and all geometry stay as the caller set them.
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* dsc) {
    dsc->opa = lv_obj_get_style_image_opa(obj, part);
    dsc->recolor = lv_obj_get_style_image_recolor(obj, part);
    dsc->recolor_opa = lv_obj_get_style_image_recolor_opa(obj, part);
}
