/*
 * Provides two title cards that show an icon and a white title centred in a row. TitleCard uses a
 * still image. AnimTitleCard uses an AnimImage icon plus a hidden wave AnimImage that sits outside
 * the row. While the wave plays, its frame callback walks a small table, shifting title and icon
 * down a few pixels, and the wave hides again when done. A separate LVGL animation can slide the
 * title on its own.
 */
#include "title_card.h"

#include "widget_i.h"

WIDGET_CLASS(title_card_label_lvgl_class, "title-card-label", &lv_label_class, WIDGET_CONTENT, WIDGET_CONTENT,
             lv_label_t, nullptr, nullptr, nullptr);
WIDGET_CLASS(anim_title_card_label_lvgl_class, "anim-title-card-label", &lv_label_class, WIDGET_CONTENT,
             WIDGET_CONTENT, lv_label_t, nullptr, nullptr, nullptr);

// Children are placed left to right in creation order and centred on both axes, so the icon,
// created before the label, sits to its left.
static void title_card_centre_row(lv_obj_t* obj) {
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
}

static lv_obj_t* title_card_white_label(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    lv_obj_t* label = widget_create_obj(class_p, parent);
    // Replaces the label's default text, so a new card shows no title until one is set.
    lv_label_set_text(label, "");
    lv_obj_set_style_text_color(label, lv_color_white(), LV_PART_MAIN);
    return label;
}

static void title_card_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    TitleCard* card = (TitleCard*)obj;
    title_card_centre_row(obj);
    card->icon_image = lv_image_create(obj);
    card->title_label = title_card_white_label(&title_card_label_lvgl_class, obj);
}

WIDGET_CLASS(title_card_lvgl_class, "widget-title-card", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL, TitleCard,
             title_card_constructor, nullptr, nullptr);

TitleCard* title_card_alloc(Widget* parent) {
    tavo_check(parent);
    return (TitleCard*)widget_create_obj(&title_card_lvgl_class, &parent->base);
}

void title_card_free(TitleCard* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* title_card_get_base(TitleCard* instance) {
    tavo_check(instance);
    return &instance->base;
}

void title_card_set_icon(TitleCard* instance, const char* file_path) {
    tavo_check(instance && file_path);
    lv_image_set_src(instance->icon_image, file_path);
}

void title_card_set_title(TitleCard* instance, const char* title) {
    tavo_check(instance && title);
    lv_label_set_text(instance->title_label, title);
}

// One pass of the wave: at each listed frame the title and icon move down by the offset, and the
// entry names the frame of the next move. The last entry rests them and names frame 2 again.
typedef struct {
    uint32_t next_frame;
    int32_t offset;
} AnimTitleCardWaveStep;

// Traced from frame 2: the pair moves down 1 (next move at 6), then down 2 at 6 (next 8), down 1
// at 8 (next 12), and back to 0 at 12 (next 24). Then it moves down 1 at 24 (next 30) and back to
// 0 at 30.
static const AnimTitleCardWaveStep anim_title_card_wave[] = {
    {6, 1}, {8, 2}, {12, 1}, {24, 0}, {30, 1}, {2, 0},
};
#define ANIM_TITLE_CARD_WAVE_STEPS (sizeof(anim_title_card_wave) / sizeof(anim_title_card_wave[0]))
#define ANIM_TITLE_CARD_WAVE_FIRST_FRAME 2

static uint32_t anim_title_card_wave_frame(AnimImage* anim, void* context) {
    (void)anim;
    AnimTitleCard* card = (AnimTitleCard*)context;
    // The counter never runs past the table: a pass that ends starts it again.
    if(card->background_anim_frame_idx >= ANIM_TITLE_CARD_WAVE_STEPS) card->background_anim_frame_idx = 0;
    const AnimTitleCardWaveStep* step = &anim_title_card_wave[card->background_anim_frame_idx++];
    lv_obj_set_style_translate_y(card->title_label, step->offset, LV_PART_MAIN);
    lv_obj_set_style_translate_y(&card->icon_anim_image->base.base, step->offset, LV_PART_MAIN);
    return step->next_frame;
}

static void anim_title_card_wave_completed(AnimImage* anim, void* context) {
    (void)context;
    // Hiding on completion keeps the wave invisible between runs;
    // anim_title_card_run_background_anim unhides it.
    lv_obj_add_flag(&anim->base.base, LV_OBJ_FLAG_HIDDEN);
}

static void anim_title_card_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    AnimTitleCard* card = (AnimTitleCard*)obj;
    // Zeroed before the wave callback is registered, so the first call reads the first table
    // entry.
    card->background_anim_frame_idx = 0;
    title_card_centre_row(obj);
    card->icon_anim_image = anim_image_alloc((Widget*)obj);
    card->title_label = title_card_white_label(&anim_title_card_label_lvgl_class, obj);
    AnimImage* wave = anim_image_alloc((Widget*)obj);
    card->background_anim_image = wave;
    lv_obj_t* wave_obj = &wave->base.base;
    // IGNORE_LAYOUT keeps the wave out of the flex row, so it does not push the icon and title
    // aside. It starts hidden and is blended additively over what lies beneath.
    lv_obj_add_flag(wave_obj, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_add_flag(wave_obj, LV_OBJ_FLAG_HIDDEN);
    lv_obj_set_style_blend_mode(wave_obj, LV_BLEND_MODE_ADDITIVE, LV_PART_MAIN);
    anim_image_set_source(wave, ANIM_TITLE_CARD_WAVE_PATH);
    anim_image_set_frame_callback(wave, ANIM_TITLE_CARD_WAVE_FIRST_FRAME, anim_title_card_wave_frame, card);
    anim_image_set_completed_callback(wave, anim_title_card_wave_completed, card);
    // Non-looping and stopped, the wave plays only when anim_title_card_run_background_anim asks,
    // once per call.
    anim_image_set_loop(wave, false);
    anim_image_stop(wave);
}

WIDGET_CLASS(anim_title_card_lvgl_class, "widget-anim-title-card", &widget_lvgl_class, WIDGET_FULL, WIDGET_FULL,
             AnimTitleCard, anim_title_card_constructor, nullptr, nullptr);

AnimTitleCard* anim_title_card_alloc(Widget* parent) {
    tavo_check(parent);
    return (AnimTitleCard*)widget_create_obj(&anim_title_card_lvgl_class, &parent->base);
}

void anim_title_card_free(AnimTitleCard* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* anim_title_card_get_base(AnimTitleCard* instance) {
    tavo_check(instance);
    return &instance->base;
}

void anim_title_card_set_icon(AnimTitleCard* instance, const char* file_path) {
    tavo_check(instance && file_path);
    anim_image_set_source(instance->icon_anim_image, file_path);
}

void anim_title_card_set_title(AnimTitleCard* instance, const char* title) {
    tavo_check(instance && title);
    lv_label_set_text(instance->title_label, title);
}

void anim_title_card_run_background_anim(AnimTitleCard* instance) {
    tavo_check(instance);
    AnimImage* wave = instance->background_anim_image;
    if(!wave->is_loaded) return;
    // Both the table counter and the callback's start frame are reset. A new run therefore begins
    // the table again from frame 2, even after an earlier run stopped midway.
    instance->background_anim_frame_idx = 0;
    wave->frame_callback_idx = ANIM_TITLE_CARD_WAVE_FIRST_FRAME;
    lv_obj_remove_flag(&wave->base.base, LV_OBJ_FLAG_HIDDEN);
    // The range covers frames 0 through frame_count - 1, the whole animation.
    anim_image_set_range(wave, 0, wave->frame_count - 1, false, false);
}

void anim_title_card_run_icon_anim(AnimTitleCard* instance, uint32_t start, uint32_t stop) {
    tavo_check(instance);
    anim_image_set_range(instance->icon_anim_image, start, stop, false, false);
}

static void anim_title_card_title_y(void* var, int32_t value) {
    lv_obj_set_style_translate_y((lv_obj_t*)var, value, LV_PART_MAIN);
}

void anim_title_card_run_title_anim(AnimTitleCard* instance, int32_t start, int32_t stop, uint32_t duration) {
    tavo_check(instance);
    // lv_anim_start copies the descriptor, so a local lv_anim_t is enough.
    lv_anim_t anim;
    lv_anim_init(&anim);
    lv_anim_set_var(&anim, instance->title_label);
    lv_anim_set_values(&anim, start, stop);
    lv_anim_set_duration(&anim, duration);
    // The wave callback writes the same translate_y style on the title. If both run together,
    // whichever writes last decides the title's position.
    lv_anim_set_exec_cb(&anim, anim_title_card_title_y);
    lv_anim_start(&anim);
}
