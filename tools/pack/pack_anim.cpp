/*
 * Turns a list of equally sized pictures into the bytes of a .anim file. pack_anim_parse_format
 * maps a command-line word to a format. pack_anim_encode checks the frame count, the fps and the
 * sizes, resolves Auto by scanning every pixel with all_grey, then writes seven little-endian
 * header words followed by every frame's rows. Pixels come from pack_picture_pixel_on_black, so
 * alpha is flattened before both the grey test and the encoding, and the grey test sees the same
 * values that L8 output is made from.
 */
#include "pack_anim.h"

#include "anim_image.h"
#include "lvgl.h"

#include <stdexcept>

bool pack_anim_parse_format(const std::string& text, PackAnimFormat* format) {
    if(text == "auto") *format = PackAnimFormat::Auto;
    else if(text == "L8") *format = PackAnimFormat::L8;
    else if(text == "RGB888") *format = PackAnimFormat::RGB888;
    else return false;
    return true;
}

namespace {

// Stops at the first pixel whose composited B, G and R differ, so a coloured picture usually
// returns early and only an all-grey set costs a full scan.
bool all_grey(const std::vector<PackPicture>& frames) {
    for(const PackPicture& f : frames) {
        for(uint32_t y = 0; y < f.height; y++) {
            for(uint32_t x = 0; x < f.width; x++) {
                uint8_t bgr[3];
                pack_picture_pixel_on_black(f, x, y, bgr);
                if(bgr[0] != bgr[1] || bgr[1] != bgr[2]) return false;
            }
        }
    }
    return true;
}

// Least significant byte first: 0x12345678 becomes 78 56 34 12, whatever the host's byte order.
void put32(std::vector<uint8_t>* out, uint32_t v) {
    for(int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> pack_anim_encode(const std::vector<PackPicture>& frames, uint32_t fps, PackAnimFormat format) {
    if(frames.empty()) throw std::runtime_error("an animation needs at least one frame");
    if(fps > ANIM_IMAGE_MAX_FPS) throw std::runtime_error("fps above " + std::to_string(ANIM_IMAGE_MAX_FPS));
    // The header stores one width and height for the whole animation, so every later frame is
    // compared with the first.
    const uint32_t w = frames[0].width, h = frames[0].height;
    for(size_t i = 1; i < frames.size(); i++) {
        if(frames[i].width != w || frames[i].height != h) {
            throw std::runtime_error("frame " + std::to_string(i) + " is not " + std::to_string(w) + "x" +
                                     std::to_string(h) + " like the first");
        }
    }
    // The device refuses frames larger than its larger panel; better to say so here than on the device.
    if(w > ANIM_IMAGE_MAX_WIDTH || h > ANIM_IMAGE_MAX_HEIGHT) {
        throw std::runtime_error("frames of " + std::to_string(w) + "x" + std::to_string(h) + " are larger than " +
                                 std::to_string(ANIM_IMAGE_MAX_WIDTH) + "x" + std::to_string(ANIM_IMAGE_MAX_HEIGHT));
    }
    // Auto is resolved here, before bpp is chosen, so the header and the pixel loop agree on one
    // concrete format.
    if(format == PackAnimFormat::Auto) format = all_grey(frames) ? PackAnimFormat::L8 : PackAnimFormat::RGB888;
    const uint32_t bpp = format == PackAnimFormat::L8 ? 1 : 3;
    // The reader checks the file size in 32-bit arithmetic; a larger file could never load.
    uint64_t size = sizeof(AnimImageFileHeader) + (uint64_t)bpp * frames.size() * w * h;
    // For example, 160x80 RGB888 frames take 38400 bytes each, so from 111,849 frames on the total
    // passes UINT32_MAX and is refused.
    if(size > UINT32_MAX) throw std::runtime_error("animation too large for its file format");

    std::vector<uint8_t> out;
    // The computed size is exactly what the loops below append, so the vector never reallocates.
    out.reserve((size_t)size);
    // The struct is used only to name the fields; each one is written through put32, so struct
    // padding and host byte order never reach the file.
    const AnimImageFileHeader header = {ANIM_IMAGE_MAGIC, ANIM_IMAGE_FORMAT_VERSION, fps, bpp, w, h,
                                        (uint32_t)frames.size()};
    for(uint32_t v : {header.magic, header.format_version, header.fps, header.bytes_per_pixel, header.width,
                      header.height, header.frame_count}) {
        put32(&out, v);
    }
    // Frames follow in input order, rows top to bottom, with no padding between rows or frames.
    for(const PackPicture& f : frames) {
        for(uint32_t y = 0; y < h; y++) {
            for(uint32_t x = 0; x < w; x++) {
                uint8_t bgr[3];
                pack_picture_pixel_on_black(f, x, y, bgr);
                // The bgr array is reversed into lv_color_make's red, green, blue order before
                // taking the luminance.
                if(bpp == 1) out.push_back(lv_color_luminance(lv_color_make(bgr[2], bgr[1], bgr[0])));
                else out.insert(out.end(), bgr, bgr + 3);
            }
        }
    }
    return out;
}
