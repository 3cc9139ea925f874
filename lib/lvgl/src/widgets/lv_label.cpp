/*
 * A label widget that keeps a heap copy of its text unless the text was set as static, and handles
 * over-long text according to long_mode. Every text setter and lv_label_set_long_mode ends in
 * text_changed, which refreshes the self size, restarts or stops scrolling, and invalidates the
 * label. Scrolling is an infinite animation whose exec callback set_ofs_x_anim writes offset_x.
 * draw_main reads offset_x, builds the shortened text in dots mode, and draws one copy of the
 * line, or two in circular mode. The event handler answers the self-size query and re-runs
 * refresh_anim when style or size changes.
 */
#include "lv_label.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "../core/lv_obj_private.h"
#include "../draw/lv_draw.h"
#include "../font/lv_font.h"
#include "../misc/lv_mem.h"
#include "../misc/lv_text.h"

static void lv_label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_label_event(const lv_obj_class_t* class_p, lv_event_t* e);

const lv_obj_class_t lv_label_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_label_constructor,
    .destructor_cb = lv_label_destructor,
    .event_cb = lv_label_event,
    .user_data = nullptr,
    .name = "label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = 0,
};

// sizeof(kDots) is 4 because it counts the terminating NUL, which dot_text copies together with
// the dots.
static const char kDots[] = "...";

lv_obj_t* lv_label_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_label_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_label_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    // A new label owns a heap copy of "Text" and wraps.
    label->text = lv_strdup("Text");
    label->long_mode = LV_LABEL_LONG_WRAP;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

static void lv_label_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    // A static text belongs to the caller and is never freed.
    if(!label->static_txt) lv_free(label->text);
    label->text = nullptr;
}

static bool is_single_line(lv_label_long_mode_t m) {
    // These three modes draw a single line. WRAP and DOT wrap at the width.
    return m == LV_LABEL_LONG_SCROLL || m == LV_LABEL_LONG_SCROLL_CIRCULAR || m == LV_LABEL_LONG_CLIP;
}

static lv_text_flag_t text_flag(const lv_label_t* label) {
    // EXPAND measures the text as one unbroken line, for the single-line modes.
    return is_single_line(label->long_mode) ? LV_TEXT_FLAG_EXPAND : LV_TEXT_FLAG_NONE;
}

static void set_ofs_x_anim(void* var, int32_t v) {
    lv_label_t* label = (lv_label_t*)var;
    // Skips the invalidate when the offset does not change, as at a reset to 0 that is already 0.
    if(label->offset_x == v) return;
    label->offset_x = v;
    lv_obj_invalidate(&label->obj);
}

static int32_t circular_gap(const lv_font_t* font) {
    // The gap between the end of the line and the following copy in circular mode: the space width
    // times LV_LABEL_WAIT_CHAR_COUNT. A 6 px space and a count of 3 give 18 px.
    return lv_font_get_glyph_width(font, ' ', ' ') * LV_LABEL_WAIT_CHAR_COUNT;
}

// Starts, keeps or stops the scrolling after a change of text, size, style or mode.
static void refresh_anim(lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    bool scrolling = label->long_mode == LV_LABEL_LONG_SCROLL || label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR;
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    int32_t text_w = lv_text_get_width(label->text, (uint32_t)strlen(label->text), font,
                                       lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN));
    int32_t cw = lv_obj_get_content_width(obj);
    // Not a scrolling mode, text that fits, or no content width: any animation is stopped and the
    // line returns to offset 0.
    if(!scrolling || text_w <= cw || cw <= 0) {
        lv_anim_delete(obj, set_ofs_x_anim);
        set_ofs_x_anim(label, 0);
        return;
    }
    // SCROLL moves until the right end of the text meets the right edge: content 40 wide and text
    // 66 gives end -26. Circular moves by the whole text plus the gap, so the second copy ends
    // where the first began: -(66 + gap).
    int32_t end = label->long_mode == LV_LABEL_LONG_SCROLL ? cw - text_w : -(text_w + circular_gap(font));
    uint32_t duration = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
    // With no duration style, the time comes from LV_LABEL_DEF_SCROLL_SPEED over the distance from
    // 0 to end.
    if(duration == 0) duration = lv_anim_speed_to_time(LV_LABEL_DEF_SCROLL_SPEED, 0, end);
    lv_anim_t* running = lv_anim_get(obj, set_ofs_x_anim);
    if(running) {
        // In playback the running animation is heading back to start_value, so that value is
        // compared as its end.
        int32_t run_end = running->playback_now ? running->start_value : running->end_value;
        // Same distance and duration: the running animation is kept, so repeated style or size
        // events do not restart the scroll.
        if(run_end == end && running->forward_duration == duration) return;
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, set_ofs_x_anim);
    lv_anim_set_values(&a, 0, end);
    lv_anim_set_duration(&a, duration);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    // SCROLL bounces back over the same duration and pauses LV_LABEL_SCROLL_DELAY at each end.
    // Circular jumps back to 0 on each repeat, where the drawn second copy hides the jump.
    if(label->long_mode == LV_LABEL_LONG_SCROLL) {
        lv_anim_set_playback_duration(&a, duration);
        lv_anim_set_playback_delay(&a, LV_LABEL_SCROLL_DELAY);
        lv_anim_set_repeat_delay(&a, LV_LABEL_SCROLL_DELAY);
    }
    lv_anim_start(&a);
}

static void text_changed(lv_obj_t* obj) {
    // The size is refreshed first so refresh_anim sees the current content width.
    lv_obj_refresh_self_size(obj);
    refresh_anim(obj);
    lv_obj_invalidate(obj);
}

// The text to draw in dots mode: cut after the last line that fits, ending in "...".
static char* dot_text(lv_obj_t* obj, const lv_draw_label_dsc_t* dsc, int32_t w, int32_t h) {
    lv_label_t* label = (lv_label_t*)obj;
    lv_point_t size;
    // Measures the full text wrapped at width w. If it fits the height, null tells the caller to
    // draw the text unchanged.
    lv_text_get_size(&size, label->text, dsc->font, dsc->letter_space, dsc->line_space, w, LV_TEXT_FLAG_NONE);
    if(size.y <= h) return nullptr;
    int32_t line_h = dsc->font->line_height + dsc->line_space;
    // Lines that fit, at least 1. With h 20, line height 8 and line space 2: line_h is 10, and (20
    // + 2) / 10 gives 2 lines.
    int32_t lines = LV_MAX((h + dsc->line_space) / line_h, 1);
    uint32_t len = (uint32_t)strlen(label->text);
    uint32_t pos = 0, line_start = 0;
    // Walks the lines that fit. pos ends after the last of them and line_start marks where that
    // line begins.
    for(int32_t i = 0; i < lines && pos < len; i++) {
        line_start = pos;
        pos += lv_text_get_next_line(label->text + pos, len - pos, dsc->font, dsc->letter_space, w, LV_TEXT_FLAG_NONE);
    }
    uint32_t end = pos;
    // end only decreases from here, so end bytes of text plus the dots and NUL always fit.
    char* out = (char*)lv_malloc(end + sizeof(kDots));
    // One extra letter space separates the text from the dots.
    int32_t dots_w = lv_text_get_width(kDots, 3, dsc->font, dsc->letter_space) + dsc->letter_space;
    // Drop characters from the end of the last line until the dots fit after it.
    while(end > line_start) {
        while(end > line_start && (label->text[end - 1] == '\n' || label->text[end - 1] == ' ')) end--;
        // Trailing spaces and newlines have been stripped. If the rest of the line plus the dots
        // fits in w, the loop stops here.
        if(lv_text_get_width(label->text + line_start, end - line_start, dsc->font, dsc->letter_space) + dots_w <= w) break;
        // Drops one byte, then steps back over UTF-8 continuation bytes (10xxxxxx) so the cut
        // falls on the start of a character. If line_start is reached, the last line shows only
        // the dots.
        end--;
        while(end > line_start && ((uint8_t)label->text[end] & 0xC0) == 0x80) end--;
    }
    memcpy(out, label->text, end);
    memcpy(out + end, kDots, sizeof(kDots));
    return out;
}

static void draw_main(lv_obj_t* obj, lv_layer_t* layer) {
    lv_label_t* label = (lv_label_t*)obj;
    lv_area_t txt_area;
    lv_obj_get_content_coords(obj, &txt_area);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &dsc);
    dsc.text = label->text;
    dsc.flag = text_flag(label);
    dsc.ofs_x = label->offset_x;
    dsc.ofs_y = label->offset_y;
    // The text may overhang its content box into the padding, not beyond the object.
    lv_area_t saved = layer->_clip_area;
    // The object lies wholly outside the current clip, so the clip is restored and nothing is
    // drawn.
    if(!lv_area_intersect(&layer->_clip_area, &saved, &obj->coords)) {
        layer->_clip_area = saved;
        return;
    }
    char* dots = nullptr;
    if(label->long_mode == LV_LABEL_LONG_DOT) {
        // Measured against the content box, although the clip allows drawing into the padding.
        dots = dot_text(obj, &dsc, lv_area_get_width(&txt_area), lv_area_get_height(&txt_area));
        if(dots) dsc.text = dots;
    }
    lv_area_t draw_area = txt_area;
    if(is_single_line(label->long_mode)) draw_area.x2 = LV_COORD_MAX / 2; // the clip area cuts the line
    lv_draw_label(layer, &dsc, &draw_area);
    // The second copy is drawn only once the scroll has moved. It is shifted by the text width
    // plus the gap, so it follows the first.
    if(label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR && label->offset_x != 0) {
        int32_t text_w = lv_text_get_width(label->text, (uint32_t)strlen(label->text), dsc.font, dsc.letter_space);
        dsc.ofs_x += text_w + circular_gap(dsc.font);
        lv_draw_label(layer, &dsc, &draw_area);
    }
    lv_free(dots);
    // Restores the clip narrowed to the object's coordinates.
    layer->_clip_area = saved;
}

static void lv_label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_label_t* label = (lv_label_t*)obj;
    switch(lv_event_get_code(e)) {
        case LV_EVENT_STYLE_CHANGED:
        // A new font, letter spacing or width can change whether the text fits and how far it
        // scrolls.
        case LV_EVENT_SIZE_CHANGED: refresh_anim(obj); break;
        case LV_EVENT_GET_SELF_SIZE: {
            lv_obj_self_size_info_t* info = (lv_obj_self_size_info_t*)lv_event_get_param(e);
            lv_point_t size;
            // Single-line modes measure the text unbounded. Wrapping modes measure it at the width
            // the layout offers.
            int32_t max_w = is_single_line(label->long_mode) ? LV_COORD_MAX : info->avail_width;
            lv_text_get_size(&size, label->text, lv_obj_get_style_text_font(obj, LV_PART_MAIN),
                             lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
                             lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), max_w, text_flag(label));
            info->size.x = LV_MAX(info->size.x, size.x);
            info->size.y = LV_MAX(info->size.y, size.y);
            break;
        }
        case LV_EVENT_DRAW_MAIN: draw_main(obj, lv_event_get_layer(e)); break;
        default: break;
    }
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
    lv_label_t* label = (lv_label_t*)obj;
    // A null text, or the label's own buffer, means the text was changed in place: nothing is
    // copied and only the refresh runs.
    if(text != nullptr && text != label->text) {
        // The copy is made before the old text is freed, so a text pointing into the current
        // buffer is still read correctly.
        char* copy = lv_strdup(text);
        if(!label->static_txt) lv_free(label->text);
        label->text = copy;
        label->static_txt = false;
    }
    text_changed(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    va_list va2;
    va_copy(va2, va);
    // The first pass measures the length with no buffer. It consumes va, which is why a copy was
    // taken for the second pass that writes the text.
    int len = vsnprintf(nullptr, 0, fmt, va);
    va_end(va);
    // A negative length from the measuring pass gives a one-byte buffer.
    char* text = (char*)lv_malloc((size_t)(len < 0 ? 0 : len) + 1);
    vsnprintf(text, (size_t)(len < 0 ? 0 : len) + 1, fmt, va2);
    va_end(va2);
    lv_label_t* label = (lv_label_t*)obj;
    if(!label->static_txt) lv_free(label->text);
    label->text = text;
    label->static_txt = false;
    text_changed(obj);
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text) {
    lv_label_t* label = (lv_label_t*)obj;
    if(!label->static_txt) lv_free(label->text);
    // A null text becomes the empty literal, marked static so it is never freed.
    label->text = (char*)(text ? text : "");
    label->static_txt = true;
    text_changed(obj);
}

char* lv_label_get_text(const lv_obj_t* obj) { return ((const lv_label_t*)obj)->text; }

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode) {
    lv_label_t* label = (lv_label_t*)obj;
    // Any scroll stops and both offsets reset. text_changed then starts scrolling again if the new
    // mode needs it.
    lv_anim_delete(obj, set_ofs_x_anim);
    label->offset_x = 0;
    label->offset_y = 0;
    label->long_mode = long_mode;
    text_changed(obj);
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) { return ((const lv_label_t*)obj)->long_mode; }
