#pragma once
// Label: a widget showing its own copy of a text.
#include "gui_font.h"
#include "widget.h"

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoString TavoString;

typedef struct {
    Widget base;
    lv_obj_t* label;
    TavoString* text;
    GuiFont font;
} Label;

typedef enum {
    LabelFontSizeSmall = 0,
    LabelFontSizeNormal = 1,
    LabelFontSizeLarge = 2,
} LabelFontSize;

typedef enum {
    LabelLongContentModeWrap = 0,
    LabelLongContentModeDots = 1,
    LabelLongContentModeScroll = 2,
    LabelLongContentModeScrollCircular = 3,
    LabelLongContentModeClip = 4,
    LabelLongContentModeCount = 5,
} LabelLongContentMode;

typedef enum {
    TextAlignAuto = 0,
    TextAlignLeft = 1,
    TextAlignCenter = 2,
    TextAlignRight = 3,
    TextAlignMax = 4,
} TextAlign;

extern const lv_obj_class_t label_lvgl_class;

Label* label_alloc(Widget* parent);
void label_free(Label* instance);
Widget* label_get_base(Label* instance);
// The text is copied; the caller's string may be freed afterwards.
void label_set_text(Label* instance, const char* text);
void label_set_text_fmt(Label* instance, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Red, green and blue colour the text; alpha is its opacity.
void label_set_text_color(Label* instance, Color color);
// The theme's small, normal or large font for this label.
void label_set_text_font_size(Label* instance, LabelFontSize size);
// `duration` is the time of one scrolling pass in milliseconds.
void label_set_long_content_mode(Label* instance, LabelLongContentMode mode, uint32_t duration);
void label_set_line_spacing(Label* instance, int32_t spacing);
void label_set_text_align(Label* instance, TextAlign align);
// Duration of one pass over the text's overflow at `rate_ppm` pixels per minute (at least one pixel).
uint32_t label_calculate_scroll_duration(const Label* instance, uint32_t rate_ppm);
void label_set_font(Label* instance, GuiFont font);

#ifdef __cplusplus
}
#endif
