/*
 * A Label widget owns a TavoString and shows it through an inner LVGL label set with
 * lv_label_set_text_static, so LVGL keeps a pointer to the string's buffer instead of its own
 * copy. Every text change therefore writes the TavoString first and then passes its buffer to the
 * label again, and the destructor frees the string. A size-changed handler keeps the inner label's
 * size in step with the widget, and the style setters act on the inner label, not on the widget.
 */
#include "label.h"

#include "widget_i.h"

#include "tavo/core/string.h"

static void label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    Label* label = (Label*)obj;
    // The widget itself does not scroll; overflow is handled by the inner label's long mode.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    label->label = lv_label_create(obj);
    label->text = tavo_string_alloc();
    // The label points at the new string's buffer from the start, so it never shows from a null
    // text.
    lv_label_set_text_static(label->label, tavo_string_get_cstr(label->text));
}

static void label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    Label* label = (Label*)obj;
    tavo_string_free(label->text);
    label->text = nullptr;
}

// The inner label follows the widget: content-sized when the widget is, otherwise filling it so that
// the text wraps, scrolls or is cut inside the widget's box. A size given by a flex layout's grow
// counts as set, whatever the widget's own style says.
static void label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    if(lv_event_get_code(e) != LV_EVENT_SIZE_CHANGED) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    // Only a size change of the widget itself counts, not one bubbling up from a child.
    if(lv_event_get_target_obj(e) != obj) return;
    Label* label = (Label*)obj;
    bool content_w = lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout;
    bool content_h = lv_obj_get_style_height(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->h_layout;
    // Example: a widget styled content-wide but grown by a flex row gets an inner label at 100%
    // width, so the text wraps or scrolls within the width the row gave it.
    lv_obj_set_size(label->label, content_w ? LV_SIZE_CONTENT : LV_PCT(100), content_h ? LV_SIZE_CONTENT : LV_PCT(100));
}

const lv_obj_class_t label_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = label_constructor,
    .destructor_cb = label_destructor,
    .event_cb = label_event,
    .user_data = nullptr,
    .name = "widget-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Label),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

Label* label_alloc(Widget* parent) {
    tavo_check(parent);
    return (Label*)widget_create_obj(&label_lvgl_class, &parent->base);
}

void label_free(Label* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* label_get_base(Label* instance) {
    tavo_check(instance);
    return &instance->base;
}

void label_set_text(Label* instance, const char* text) {
    tavo_check(instance);
    tavo_check(text);
    tavo_string_set_str(instance->text, text);
    // The buffer pointer is handed over again after each write, because LVGL holds only the
    // pointer and the string may have moved its buffer.
    lv_label_set_text_static(instance->label, tavo_string_get_cstr(instance->text));
}

void label_set_text_fmt(Label* instance, const char* fmt, ...) {
    tavo_check(instance);
    tavo_check(fmt);
    va_list args;
    va_start(args, fmt);
    tavo_string_vprintf(instance->text, fmt, args);
    va_end(args);
    // Same order as label_set_text: format into the owned string first, then pass its buffer to
    // LVGL.
    lv_label_set_text_static(instance->label, tavo_string_get_cstr(instance->text));
}

void label_set_text_color(Label* instance, Color color) {
    tavo_check(instance);
    lv_obj_set_style_text_color(instance->label, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    lv_obj_set_style_text_opa(instance->label, color.a, LV_PART_MAIN);
}

void label_set_text_font_size(Label* instance, LabelFontSize size) {
    tavo_check(instance);
    lv_obj_t* label = instance->label;
    const lv_font_t* font = nullptr;
    switch(size) {
        case LabelFontSizeSmall: font = lv_theme_get_font_small(label); break;
        case LabelFontSizeNormal: font = lv_theme_get_font_normal(label); break;
        case LabelFontSizeLarge: font = lv_theme_get_font_large(label); break;
        // Any other value is a crash with the check code.
        default: tavo_crash(TAVO_CRASH_CODE_CHECK);
    }
    lv_obj_set_style_text_font(label, font, LV_PART_MAIN);
}

void label_set_long_content_mode(Label* instance, LabelLongContentMode mode, uint32_t duration) {
    tavo_check(instance);
    // Mode values are cast straight to lv_label_long_mode_t; LabelLongContentModeCount and
    // anything above it fail the check.
    tavo_check(mode <= LabelLongContentModeClip);
    lv_obj_set_style_anim_duration(instance->label, duration, LV_PART_MAIN);
    lv_label_set_long_mode(instance->label, (lv_label_long_mode_t)mode);
}

void label_set_line_spacing(Label* instance, int32_t spacing) {
    tavo_check(instance);
    lv_obj_set_style_text_line_space(instance->label, spacing, LV_PART_MAIN);
}

void label_set_text_align(Label* instance, TextAlign align) {
    tavo_check(instance);
    tavo_check(align < TextAlignMax);
    lv_obj_set_style_text_align(instance->label, (lv_text_align_t)align, LV_PART_MAIN);
}

uint32_t label_calculate_scroll_duration(const Label* instance, uint32_t rate_ppm) {
    tavo_check(instance);
    tavo_check(rate_ppm > 0);
    lv_obj_t* label = instance->label;
    // Layout is brought up to date first, so the content width includes pending size changes.
    lv_obj_update_layout(label);
    const lv_font_t* font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    // Measured with the label's own font and letter spacing, over the whole stored text.
    int32_t text_w = lv_text_get_width(tavo_string_get_cstr(instance->text), tavo_string_size(instance->text), font,
                                       lv_obj_get_style_text_letter_space(label, LV_PART_MAIN));
    int32_t overflow = text_w - lv_obj_get_content_width(label);
    // Clamped to one pixel, so text that fits still gets a nonzero duration.
    if(overflow < 1) overflow = 1;
    // Example: 30 px of overflow at 600 px per minute gives 30 * 60000 / 600 = 3000 ms; the 64-bit
    // product keeps large overflows from wrapping.
    return (uint32_t)(((uint64_t)overflow * 60000u) / rate_ppm);
}

void label_set_font(Label* instance, GuiFont font) {
    tavo_check(instance);
    // Both this and label_set_text_font_size write the same text-font style, so the last call
    // wins; the stored font is not updated by the other setter.
    instance->font = font;
    lv_obj_set_style_text_font(instance->label, gui_font_to_lvgl(font), LV_PART_MAIN);
}
