/*
 * A widget that plays an ".anim" file, which is a 28-byte header followed by raw frames of equal
 * size, drawn through a canvas. Setting a source checks the header against the file size, sizes
 * the canvas buffer to one frame, sets the timer period from the fps and starts looping over all
 * frames. Each timer tick reads the next frame straight from the open file into the canvas buffer;
 * since reads advance the file position, only a range's first frame needs a seek. When a range
 * ends, a waiting range takes over or a looping range restarts; otherwise the timer pauses, the
 * file closes and the completed callback runs, and start or set_range reopens the file.
 */
#include "anim_image.h"

#include "image.h"
#include "widget_i.h"

#include "tavo/core/log.h"
#include "tavo/core/record.h"

#include <stdlib.h>

#define TAG "AnimImage"

// The header is read straight into this struct, so its layout must match the file's 28 bytes.
static_assert(sizeof(AnimImageFileHeader) == 28, "the header is seven 32-bit fields");

static void anim_image_timer_callback(lv_timer_t* timer);

static void anim_image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    AnimImage* anim = (AnimImage*)obj;
    anim->canvas = lv_canvas_create(obj);
    // The timer is created with the longest period, repeating without end and paused, so it does
    // nothing until a source sets the real period and a range resumes it.
    anim->timer = lv_timer_create(anim_image_timer_callback, UINT32_MAX, anim);
    anim->file = storage_file_alloc((Storage*)tavo_record_open(RECORD_STORAGE));
    lv_timer_set_repeat_count(anim->timer, -1);
    lv_timer_pause(anim->timer);
}

static void anim_image_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    AnimImage* anim = (AnimImage*)obj;
    // The timer is deleted before the buffers it reads are freed.
    lv_timer_delete(anim->timer);
    anim->timer = nullptr;
    free(anim->canvas_buf);
    anim->canvas_buf = nullptr;
    free(anim->file_path);
    anim->file_path = nullptr;
    storage_file_free(anim->file);
    anim->file = nullptr;
    tavo_record_close(RECORD_STORAGE);
}

WIDGET_CLASS(anim_image_lvgl_class, "widget-anim-image", &widget_lvgl_class, WIDGET_CONTENT, WIDGET_CONTENT, AnimImage,
             anim_image_constructor, anim_image_destructor, nullptr);

AnimImage* anim_image_alloc(Widget* parent) {
    tavo_check(parent);
    return (AnimImage*)widget_create_obj(&anim_image_lvgl_class, &parent->base);
}

void anim_image_free(AnimImage* instance) {
    tavo_check(instance);
    lv_obj_delete(&instance->base.base);
}

Widget* anim_image_get_base(AnimImage* instance) {
    tavo_check(instance);
    return &instance->base;
}

static void anim_image_close_file(AnimImage* anim) {
    // Closing only an open file lets stop, failures and a new source all call this without
    // checking first.
    if(storage_file_is_open(anim->file)) storage_file_close(anim->file);
}

// Checks the header against the file's size. The expected size is computed in 64 bits and must also
// fit 32 bits: a header whose product wraps around would otherwise pass with a frame size far smaller
// than its width and height, and the canvas would read past the frame buffer. The frame is bounded
// before anything is allocated for it, and an empty file is refused: there would be no frame to show
// and the last frame's index would wrap around.
static bool anim_image_header_is_valid(const AnimImageFileHeader* header, uint64_t file_size) {
    if(header->magic != ANIM_IMAGE_MAGIC) {
        TAVO_LOG_E(TAG, "Invalid magic num: %ld", (long)header->magic);
        return false;
    }
    if(header->format_version != ANIM_IMAGE_FORMAT_VERSION) {
        TAVO_LOG_E(TAG, "Invalid  format version: %ld", (long)header->format_version);
        return false;
    }
    if(header->fps > ANIM_IMAGE_MAX_FPS) {
        TAVO_LOG_E(TAG, "Unsupported fps: %ld. Must be less than %d", (long)header->fps, (int)ANIM_IMAGE_MAX_FPS);
        return false;
    }
    if(header->bytes_per_pixel != 3 && header->bytes_per_pixel != 1) {
        TAVO_LOG_E(TAG, "Unsupported bytes per pixel: %lu. Must be 3 (RGB888) or 1 (L8)",
                   (unsigned long)header->bytes_per_pixel);
        return false;
    }
    if(header->width > ANIM_IMAGE_MAX_WIDTH || header->height > ANIM_IMAGE_MAX_HEIGHT) {
        TAVO_LOG_E(TAG, "Unsupported frame size: %lux%lu. Must be at most %ux%u", (unsigned long)header->width,
                   (unsigned long)header->height, (unsigned)ANIM_IMAGE_MAX_WIDTH, (unsigned)ANIM_IMAGE_MAX_HEIGHT);
        return false;
    }
    if(header->frame_count == 0) {
        TAVO_LOG_E(TAG, "No frames");
        return false;
    }
    // Example: 2 frames of 4 x 3 L8 give 28 + 1 * 2 * 4 * 3 = 52 bytes. A width or height of 0
    // gives 28 and frames of size 0.
    uint64_t expected = sizeof(AnimImageFileHeader) + (uint64_t)header->bytes_per_pixel * header->frame_count *
                                                          header->width * header->height;
    if(expected != file_size || expected > UINT32_MAX) {
        TAVO_LOG_E(TAG, "Frames: %ld, BPP: %ld, Width: %ld, Height: %ld", (long)header->frame_count,
                   (long)header->bytes_per_pixel, (long)header->width, (long)header->height);
        TAVO_LOG_E(TAG, "Incorrect file size: %zu. Expected size: %zu", (size_t)file_size, (size_t)expected);
        return false;
    }
    return true;
}

// Shows the next frame; returns at the end of the range as described in the header.
static void anim_image_update(AnimImage* anim) {
    // Later frames follow on from the previous read. Example: frame 5 of 4 x 3 RGB888 (36 bytes
    // each) starts at offset 28 + 5 * 36 = 208.
    if(anim->current_idx == anim->current_range.begin_idx) {
        uint64_t offset = sizeof(AnimImageFileHeader) + (uint64_t)anim->current_idx * anim->frame_size;
        if(offset > UINT32_MAX || !storage_file_seek(anim->file, (uint32_t)offset, true)) {
            TAVO_LOG_E(TAG, "Failed to seek file %s", anim->file_path);
            anim_image_close_file(anim);
            return;
        }
    }
    // The callback runs before the frame is read and returns the next index at which it wants to
    // be called.
    if(anim->frame_callback && anim->current_idx == anim->frame_callback_idx) {
        anim->frame_callback_idx = anim->frame_callback(anim, anim->frame_callback_context);
    }
    if(storage_file_read(anim->file, anim->canvas_buf, anim->frame_size) != anim->frame_size) {
        TAVO_LOG_E(TAG, "Failed to read a frame from file");
        anim_image_close_file(anim);
        return;
    }
    lv_obj_invalidate(anim->canvas);
    anim->current_idx++;
    // Example: for the range 2..4, after frame 4 the index becomes 5, which is past the end, so
    // the range is finished.
    if(anim->current_idx <= anim->current_range.end_idx) return;

    // A range queued with wait_end takes over here without the timer pausing, and its first frame
    // is sought on the next step.
    bool took_waiting = anim->has_waiting_range;
    if(took_waiting) {
        anim->current_range = anim->waiting_range;
        anim->has_waiting_range = false;
    }
    anim->current_idx = anim->current_range.begin_idx;
    if(took_waiting || anim->current_range.loop) return;
    lv_timer_pause(anim->timer);
    anim_image_close_file(anim);
    // The callback runs after the pause and close, so it may call start or set_range, which reopen
    // the file.
    if(anim->completed_callback) anim->completed_callback(anim, anim->completed_callback_context);
}

static void anim_image_timer_callback(lv_timer_t* timer) { anim_image_update((AnimImage*)lv_timer_get_user_data(timer)); }

static void anim_image_set_range_internal(AnimImage* anim, uint32_t begin, uint32_t end, bool loop, bool wait_end) {
    // The header check guarantees at least one frame, so this never wraps. Example: with 10
    // frames, the range 1..0xFFFFFFFF becomes 1..9.
    uint32_t last = anim->frame_count - 1;
    if(begin > last) begin = last;
    if(end > last) end = last;
    AnimImageRange range = {.begin_idx = begin, .end_idx = end, .loop = loop};
    if(wait_end) {
        // The range is only recorded here; anim_image_update switches to it when the current range
        // ends.
        anim->waiting_range = range;
        anim->has_waiting_range = true;
    } else {
        anim->current_range = range;
        anim->current_idx = begin;
        anim->has_waiting_range = false;
        // The first frame of the new range is shown at once rather than one period later.
        anim_image_update(anim);
    }
    // A range of one frame has been shown by the step above and needs no timer. Any longer range has
    // a frame still to come: in a range of two, the step has just left current_idx on end_idx.
    const bool more_to_show = anim->current_range.begin_idx < anim->current_range.end_idx &&
                              anim->current_idx <= anim->current_range.end_idx;
    if(more_to_show && lv_timer_get_paused(anim->timer)) {
        lv_timer_resume(anim->timer);
    }
}

static void anim_image_show_placeholder(AnimImage* anim) {
    anim_image_close_file(anim);
    // The canvas is an LVGL image object, so the error image replaces whatever frame was shown.
    lv_image_set_src(anim->canvas, &I_load_error_9x9);
    lv_obj_invalidate(anim->canvas);
}

bool anim_image_set_source(AnimImage* instance, const char* file_path) {
    tavo_check(instance);
    tavo_check(file_path);
    AnimImage* anim = instance;
    // This is cleared first, so after any failure below, stop, rewind and reopen refuse to act.
    anim->is_loaded = false;
    // The new path is copied before the old one is freed, so passing the widget's own file_path
    // still works.
    char* path = widget_strdup(file_path);
    free(anim->file_path);
    anim->file_path = path;
    // Pausing the timer and closing the old file first means no tick reads the old file while the
    // new one is being opened.
    lv_timer_pause(anim->timer);
    anim_image_close_file(anim);

    AnimImageFileHeader header;
    if(!storage_file_open(anim->file, anim->file_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        TAVO_LOG_E(TAG, "Failed to open file %s", anim->file_path);
    } else if(storage_file_read(anim->file, &header, sizeof(header)) != sizeof(header)) {
        TAVO_LOG_E(TAG, "Failed to read file header");
    } else if(!anim_image_header_is_valid(&header, storage_file_size(anim->file))) {
        TAVO_LOG_E(TAG, "Corrupt or invalid file");
    } else {
        anim->is_loaded = true;
    }
    if(!anim->is_loaded) {
        anim_image_show_placeholder(anim);
        return false;
    }

    // The size check above keeps this product within 32 bits.
    anim->frame_size = (size_t)header.width * header.height * header.bytes_per_pixel;
    anim->frame_rate = header.fps;
    anim->frame_count = header.frame_count;
    // A frame of size 0 still gets a 1-byte buffer, so the canvas is given a real allocation.
    anim->canvas_buf = (uint8_t*)realloc(anim->canvas_buf, anim->frame_size ? anim->frame_size : 1);
    lv_canvas_set_buffer(anim->canvas, anim->canvas_buf, (int32_t)header.width, (int32_t)header.height,
                         header.bytes_per_pixel == 3 ? LV_COLOR_FORMAT_RGB888 : LV_COLOR_FORMAT_L8);
    // Example: 25 fps gives 40 ms and 30 fps gives 33 ms, since the division rounds down; 0 fps
    // gives a period of 0.
    lv_timer_set_period(anim->timer, header.fps ? 1000 / header.fps : 0);
    // Plays all frames in a loop from frame 0, which is shown right away.
    anim_image_set_range_internal(anim, 0, anim->frame_count - 1, true, false);
    return true;
}

void anim_image_set_loop(AnimImage* instance, bool set) {
    tavo_check(instance);
    // The flag is read only when the current range ends; a range set later brings its own flag.
    instance->current_range.loop = set;
}

// Playing again after a stop or a completed range needs the file that was closed then.
static bool anim_image_reopen(AnimImage* anim) {
    // There is no file to reopen before a successful set_source.
    if(!anim->is_loaded) return false;
    if(storage_file_is_open(anim->file)) return true;
    if(storage_file_open(anim->file, anim->file_path, FSAM_READ, FSOM_OPEN_EXISTING)) return true;
    TAVO_LOG_E(TAG, "Failed to open file %s", anim->file_path);
    return false;
}

void anim_image_set_range(AnimImage* instance, uint32_t begin, uint32_t end, bool loop, bool wait_end) {
    tavo_check(instance);
    if(!anim_image_reopen(instance)) return;
    anim_image_set_range_internal(instance, begin, end, loop, wait_end);
}

void anim_image_start(AnimImage* instance) {
    tavo_check(instance);
    if(!anim_image_reopen(instance)) return;
    // The range is copied because set_range_internal overwrites current_range.
    const AnimImageRange range = instance->current_range;
    // Playback always restarts at the range's first frame, not where it stopped.
    anim_image_set_range_internal(instance, range.begin_idx, range.end_idx, range.loop, false);
}

void anim_image_stop(AnimImage* instance) {
    tavo_check(instance);
    if(!instance->is_loaded) return;
    lv_timer_pause(instance->timer);
    anim_image_close_file(instance);
}

void anim_image_rewind(AnimImage* instance) {
    tavo_check(instance);
    if(!instance->is_loaded) return;
    // The next step (start, or the timer once resumed) seeks back to the range's first frame.
    lv_timer_pause(instance->timer);
    instance->current_idx = instance->current_range.begin_idx;
}

void anim_image_set_frame_callback(AnimImage* instance, uint32_t frame_idx, AnimImageFrameCallback callback,
                                   void* context) {
    tavo_check(instance);
    // This index is compared with current_idx before the read, so the callback fires just before
    // that frame is drawn.
    instance->frame_callback_idx = frame_idx;
    instance->frame_callback = callback;
    instance->frame_callback_context = context;
}

void anim_image_set_completed_callback(AnimImage* instance, AnimImageCompletedCallback callback, void* context) {
    tavo_check(instance);
    instance->completed_callback = callback;
    instance->completed_callback_context = context;
}

uint32_t anim_image_get_frame_rate(const AnimImage* instance) {
    tavo_check(instance);
    // After a failed set_source, this and the frame count keep the previous file's values.
    return instance->frame_rate;
}

uint32_t anim_image_get_frame_count(const AnimImage* instance) {
    tavo_check(instance);
    return instance->frame_count;
}
