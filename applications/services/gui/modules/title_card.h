#pragma once
// TitleCard: an icon and a title in a centred row. AnimTitleCard: the same with an animated icon
// and a wave animation behind, which moves the title and icon as it passes (front display).
#include "anim_image.h"
#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    Widget base;
    lv_obj_t* icon_image;
    lv_obj_t* title_label;
} TitleCard;

typedef struct {
    Widget base;
    AnimImage* background_anim_image;
    AnimImage* icon_anim_image;
    lv_obj_t* title_label;
    uint32_t background_anim_frame_idx;
} AnimTitleCard;

#define ANIM_TITLE_CARD_WAVE_PATH "/ext/apps_assets/gui/animations/wave_invitation_72x16.anim"

extern const lv_obj_class_t title_card_lvgl_class;
extern const lv_obj_class_t title_card_label_lvgl_class;
extern const lv_obj_class_t anim_title_card_lvgl_class;
extern const lv_obj_class_t anim_title_card_label_lvgl_class;

TitleCard* title_card_alloc(Widget* parent);
void title_card_free(TitleCard* instance);
Widget* title_card_get_base(TitleCard* instance);
void title_card_set_icon(TitleCard* instance, const char* file_path);
void title_card_set_title(TitleCard* instance, const char* title);

AnimTitleCard* anim_title_card_alloc(Widget* parent);
void anim_title_card_free(AnimTitleCard* instance);
Widget* anim_title_card_get_base(AnimTitleCard* instance);
void anim_title_card_set_icon(AnimTitleCard* instance, const char* file_path);
void anim_title_card_set_title(AnimTitleCard* instance, const char* title);
// Plays the wave once from its first frame, the title and icon moving with it.
void anim_title_card_run_background_anim(AnimTitleCard* instance);
void anim_title_card_run_icon_anim(AnimTitleCard* instance, uint32_t start, uint32_t stop);
// Slides the title vertically from `start` to `stop` pixels over `duration` ms.
void anim_title_card_run_title_anim(AnimTitleCard* instance, int32_t start, int32_t stop, uint32_t duration);

#ifdef __cplusplus
}
#endif
