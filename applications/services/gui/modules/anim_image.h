#pragma once
// AnimImage: plays an uncompressed ".anim" file from the card, one frame at a time, on an LVGL
// timer of the GUI thread.
//
// File format (little-endian 32-bit fields): magic 105, format version 0, fps (0..100), bytes per
// pixel (3: RGB888 in LVGL's B, G, R order; 1: L8), width, height, frame count; then the frames,
// row-major, top row first, without padding or compression.
#include "storage.h"
#include "widget.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ANIM_IMAGE_MAGIC 105U
#define ANIM_IMAGE_FORMAT_VERSION 0U
#define ANIM_IMAGE_MAX_FPS 100U
// A frame is one heap block and is shown whole on a panel, so it may be at most as large as the larger
// panel (the back one, 160 x 80); a file must hold at least one frame.
#define ANIM_IMAGE_MAX_WIDTH 160U
#define ANIM_IMAGE_MAX_HEIGHT 80U

typedef struct {
    uint32_t magic;
    uint32_t format_version;
    uint32_t fps;
    uint32_t bytes_per_pixel;
    uint32_t width;
    uint32_t height;
    uint32_t frame_count;
} AnimImageFileHeader;

typedef struct {
    uint32_t begin_idx;
    uint32_t end_idx; // inclusive
    bool loop;
} AnimImageRange;

typedef struct AnimImage AnimImage;

// Called when a non-looping range has ended.
typedef void (*AnimImageCompletedCallback)(AnimImage* instance, void* context);
// Called just before the frame it was registered for is shown; returns the next such frame.
typedef uint32_t (*AnimImageFrameCallback)(AnimImage* instance, void* context);

struct AnimImage {
    Widget base;
    lv_obj_t* canvas;
    lv_timer_t* timer;
    uint8_t* canvas_buf;
    char* file_path;
    File* file;
    AnimImageCompletedCallback completed_callback;
    void* completed_callback_context;
    uint32_t frame_callback_idx;
    AnimImageFrameCallback frame_callback;
    void* frame_callback_context;
    uint32_t frame_rate;
    uint32_t frame_count;
    size_t frame_size;
    uint32_t current_idx;
    AnimImageRange current_range;
    AnimImageRange waiting_range;
    bool has_waiting_range;
    bool is_loaded;
};

extern const lv_obj_class_t anim_image_lvgl_class;

AnimImage* anim_image_alloc(Widget* parent);
void anim_image_free(AnimImage* instance);
Widget* anim_image_get_base(AnimImage* instance);
// Loads the file and plays all of its frames in a loop; false (and the load-error image shown) when
// the file cannot be played.
bool anim_image_set_source(AnimImage* instance, const char* file_path);
void anim_image_set_loop(AnimImage* instance, bool set);
// Plays frames `begin`..`end` (clamped to the last frame); with `wait_end` the range follows the
// current one when that passes its end.
void anim_image_set_range(AnimImage* instance, uint32_t begin, uint32_t end, bool loop, bool wait_end);
// Plays the current range again from its start.
void anim_image_start(AnimImage* instance);
void anim_image_stop(AnimImage* instance);
// Shows the first frame of the current range without starting playback.
void anim_image_rewind(AnimImage* instance);
void anim_image_set_frame_callback(AnimImage* instance, uint32_t frame_idx, AnimImageFrameCallback callback,
                                   void* context);
void anim_image_set_completed_callback(AnimImage* instance, AnimImageCompletedCallback callback, void* context);
uint32_t anim_image_get_frame_rate(const AnimImage* instance);
uint32_t anim_image_get_frame_count(const AnimImage* instance);

#ifdef __cplusplus
}
#endif
