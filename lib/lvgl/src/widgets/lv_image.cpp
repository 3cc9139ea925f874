/*
 * An image widget that shows either a descriptor it borrows (a variable source) or a file whose
 * data the decoder loads in full when the source is set. lv_image_set_src works out the source
 * type, copies a file path, releases the old source through clear_src, and then records the new
 * source with its width and height. The event handler reports w and h for size-to-content layout
 * and, on DRAW_MAIN, draws the descriptor from lv_image_get_dsc centred in the content box. The
 * destructor also goes through clear_src, so the owned path and the loaded data are released on
 * delete.
 */
#include "lv_image.h"

#include "../core/lv_obj_private.h"
#include "../draw/lv_draw.h"
#include "../misc/lv_log.h"
#include "../misc/lv_mem.h"

static void lv_image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_image_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_image_event(const lv_obj_class_t* class_p, lv_event_t* e);

const lv_obj_class_t lv_image_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_image_constructor,
    .destructor_cb = lv_image_destructor,
    .event_cb = lv_image_event,
    .user_data = nullptr,
    .name = "image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_image_t),
    .theme_inheritable = 0,
};

lv_obj_t* lv_image_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_image_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_image_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_image_t* img = (lv_image_t*)obj;
    // An unknown type means there is nothing to draw: lv_image_get_dsc then returns file_dsc,
    // which is null.
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
    // Images do not take clicks or scroll by default.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

static void clear_src(lv_image_t* img) {
    // Only a file source owns its src (the copied path). A variable descriptor belongs to the
    // caller and is not freed.
    if(img->src_type == LV_IMAGE_SRC_FILE) lv_free((void*)img->src);
    lv_image_decoder_free_dsc(img->file_dsc);
    // Resetting everything makes lv_image_get_src return null and the self size 0 until a new
    // source is recorded.
    img->file_dsc = nullptr;
    img->src = nullptr;
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
    img->w = 0;
    img->h = 0;
}

static void lv_image_destructor(const lv_obj_class_t*, lv_obj_t* obj) { clear_src((lv_image_t*)obj); }

const lv_image_dsc_t* lv_image_get_dsc(lv_obj_t* obj) {
    lv_image_t* img = (lv_image_t*)obj;
    // For a variable source the src pointer is itself the descriptor. Otherwise the loaded file
    // descriptor, or null, is returned.
    if(img->src_type == LV_IMAGE_SRC_VARIABLE) return (const lv_image_dsc_t*)img->src;
    return img->file_dsc;
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
    lv_image_t* img = (lv_image_t*)obj;
    // Invalidates the old area before the size may change. The second invalidate at the end covers
    // the new area.
    lv_obj_invalidate(obj);
    lv_image_src_t type = lv_image_src_get_type(src);
    // The path may be the one this image owns: copy it before letting go of the old source.
    char* path = type == LV_IMAGE_SRC_FILE ? lv_strdup((const char*)src) : nullptr;
    // Runs only after the path copy, so a src equal to img->src still points at live memory when
    // it is read.
    clear_src(img);
    if(type == LV_IMAGE_SRC_VARIABLE) {
        const lv_image_dsc_t* dsc = (const lv_image_dsc_t*)src;
        // The caller's descriptor is kept by pointer and must stay valid while the image shows it.
        img->src = src;
        img->src_type = type;
        img->w = dsc->header.w;
        img->h = dsc->header.h;
    } else if(path) {
        lv_image_dsc_t* dsc = lv_image_decoder_load_file(path);
        // A failed load frees the copy and leaves the cleared state, so the source is null and the
        // size is 0.
        if(dsc == nullptr) {
            LV_LOG_WARN("failed to load image %s", path);
            lv_free(path);
        } else {
            img->file_dsc = dsc;
            img->src = path;
            img->src_type = type;
            img->w = dsc->header.w;
            img->h = dsc->header.h;
        }
    }
    // Re-queries the self size so an LV_SIZE_CONTENT image follows the new w and h.
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

const void* lv_image_get_src(lv_obj_t* obj) { return ((lv_image_t*)obj)->src; }

static void lv_image_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class handles the event first. Any result other than OK stops this handler.
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_image_t* img = (lv_image_t*)obj;
    switch(lv_event_get_code(e)) {
        case LV_EVENT_GET_SELF_SIZE: {
            lv_point_t* p = lv_event_get_self_size_info(e);
            // Takes the larger of the image size and the size any earlier handler reported.
            p->x = LV_MAX(p->x, img->w);
            p->y = LV_MAX(p->y, img->h);
            break;
        }
        case LV_EVENT_DRAW_MAIN: {
            const lv_image_dsc_t* dsc = lv_image_get_dsc(obj);
            if(dsc == nullptr) break;
            lv_area_t content;
            lv_obj_get_content_coords(obj, &content);
            // Centred in the content box.
            lv_area_t a;
            // Integer centring: a content box 20 wide with a 9 px image gives (20 - 9) / 2 = 5.
            // When the image is larger the offset is negative and its edges fall outside the box.
            a.x1 = content.x1 + (lv_area_get_width(&content) - img->w) / 2;
            a.y1 = content.y1 + (lv_area_get_height(&content) - img->h) / 2;
            a.x2 = a.x1 + img->w - 1;
            a.y2 = a.y1 + img->h - 1;
            lv_area_t clip;
            // The image and the content box do not overlap, so nothing is drawn.
            if(!lv_area_intersect(&clip, &a, &content)) break;
            lv_draw_image_dsc_t draw;
            lv_draw_image_dsc_init(&draw);
            lv_obj_init_draw_image_dsc(obj, LV_PART_MAIN, &draw);
            draw.src = dsc;
            lv_layer_t* layer = lv_event_get_layer(e);
            // Narrows the layer clip to the visible part for this draw only, then restores it so
            // later drawing in the layer is not cut.
            lv_area_t saved = layer->_clip_area;
            if(lv_area_intersect(&layer->_clip_area, &saved, &clip)) lv_draw_image(layer, &draw, &a);
            layer->_clip_area = saved;
            break;
        }
        default: break;
    }
}
