/*
 * Reads PNGs into 8-bit RGBA pictures through libpng's simplified API and encodes them as LVGL
 * binary images: a 12-byte header, then pixel rows. L8, RGB888 and ARGB8888 go pixel by pixel,
 * with L8 and RGB888 flattened through pack_picture_pixel_on_black, which composites onto black
 * and returns B, G, R. I1 instead collects the picture's distinct RGBA values into a palette and
 * packs one bit per pixel. The format enum is mapped to an LVGL colour format, so the stride in
 * the header is the one LVGL itself computes for that format and width.
 */
#include "pack_image.h"

#include "lvgl.h"

#include <png.h>

#include <algorithm>
#include <stdexcept>

PackPicture pack_picture_read_png(const std::string& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("cannot read PNG " + path + ": " + image.message);
    }
    // Setting the format after begin_read makes libpng convert any colour type and depth to 8-bit
    // RGBA, which PNG_IMAGE_SIZE then sizes as width * height * 4.
    image.format = PNG_FORMAT_RGBA;
    PackPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 asks for tightly packed rows, which the (y * width + x) * 4 indexing used
    // throughout this file relies on.
    if(!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot read PNG " + path + ": " + message);
    }
    return picture;
}

bool pack_image_parse_format(const std::string& text, PackImageFormat* format) {
    static const struct {
        const char* name;
        PackImageFormat format;
    } names[] = {{"I1", PackImageFormat::I1},
                 {"L8", PackImageFormat::L8},
                 {"RGB888", PackImageFormat::RGB888},
                 {"ARGB8888", PackImageFormat::ARGB8888}};
    for(const auto& n : names) {
        if(text == n.name) {
            *format = n.format;
            return true;
        }
    }
    return false;
}

void pack_picture_pixel_on_black(const PackPicture& picture, uint32_t x, uint32_t y, uint8_t bgr[3]) {
    // x and y must lie inside the picture; nothing here checks them. Channels are read as p[2],
    // p[1], p[0] to produce B, G, R, and each is mixed toward black by the pixel's alpha.
    const uint8_t* p = &picture.rgba[((size_t)y * picture.width + x) * 4];
    for(int c = 0; c < 3; c++) bgr[c] = lv_color_mix_channel(p[2 - c], 0, p[3]);
}

namespace {

// ARGB8888 and any value not listed map to LV_COLOR_FORMAT_ARGB8888.
lv_color_format_t lvgl_format(PackImageFormat format) {
    switch(format) {
        case PackImageFormat::I1: return LV_COLOR_FORMAT_I1;
        case PackImageFormat::L8: return LV_COLOR_FORMAT_L8;
        case PackImageFormat::RGB888: return LV_COLOR_FORMAT_RGB888;
        case PackImageFormat::ARGB8888: break;
    }
    return LV_COLOR_FORMAT_ARGB8888;
}

// Packs R into the lowest byte and A into the highest, so two pixels compare equal only when
// colour and alpha both match. That makes the value usable as a palette key.
uint32_t rgba_at(const PackPicture& picture, uint32_t x, uint32_t y) {
    const uint8_t* p = &picture.rgba[((size_t)y * picture.width + x) * 4];
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Two-entry palette (B, G, R, A each) and one bit per pixel, most significant bit first.
void encode_i1(const PackPicture& picture, uint32_t stride, std::vector<uint8_t>* out) {
    // Distinct values are collected over the whole picture before the check, so the error reports
    // the full colour count, and the palette keeps first-appearance order.
    std::vector<uint32_t> colours;
    for(uint32_t y = 0; y < picture.height; y++) {
        for(uint32_t x = 0; x < picture.width; x++) {
            uint32_t c = rgba_at(picture, x, y);
            if(std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
        }
    }
    if(colours.size() > 2) {
        throw std::runtime_error("I1 holds two colours; the picture has " + std::to_string(colours.size()));
    }
    // A one-colour picture gets a second entry of 0; no pixel then matches entry 1, so every bit
    // stays clear.
    colours.resize(2, 0);
    for(uint32_t c : colours) {
        // With rgba_at's packing, c >> 16 is B, c >> 8 is G, c is R and c >> 24 is A, so each
        // entry is written B, G, R, A.
        out->insert(out->end(), {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, (uint8_t)(c >> 24)});
    }
    for(uint32_t y = 0; y < picture.height; y++) {
        // Pixel x sets bit 0x80 >> (x & 7) of byte x >> 3; at width 7 the stride is 1 and x = 6
        // sets mask 0x02, leaving the last bit of the byte zero.
        std::vector<uint8_t> row(stride, 0);
        for(uint32_t x = 0; x < picture.width; x++) {
            if(rgba_at(picture, x, y) == colours[1]) row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
        }
        out->insert(out->end(), row.begin(), row.end());
    }
}

} // namespace

std::vector<uint8_t> pack_image_encode(const PackPicture& picture, PackImageFormat format) {
    // Width and height are stored as 16-bit little-endian fields, so 0 and anything above 65535
    // are refused.
    if(picture.width == 0 || picture.height == 0 || picture.width > 0xFFFF || picture.height > 0xFFFF) {
        throw std::runtime_error("picture size " + std::to_string(picture.width) + "x" +
                                 std::to_string(picture.height) + " does not fit an image header");
    }
    lv_color_format_t cf = lvgl_format(format);
    // The minimal stride for the width: 7 pixels give 21 bytes in RGB888, 7 in L8, 28 in ARGB8888
    // and 1 in I1.
    uint32_t stride = lv_image_min_stride(cf, picture.width);
    if(stride > 0xFFFF) throw std::runtime_error("picture too wide for an image header");
    // Magic, colour format, two zero bytes, then width, height and stride, each low byte first,
    // and two trailing zero bytes: 12 bytes in all.
    std::vector<uint8_t> out = {LV_IMAGE_HEADER_MAGIC,
                                (uint8_t)cf,
                                0,
                                0,
                                (uint8_t)picture.width,
                                (uint8_t)(picture.width >> 8),
                                (uint8_t)picture.height,
                                (uint8_t)(picture.height >> 8),
                                (uint8_t)stride,
                                (uint8_t)(stride >> 8),
                                0,
                                0};
    // I1 needs a palette and bit packing, so it does not use the per-pixel loop below.
    if(format == PackImageFormat::I1) {
        encode_i1(picture, stride, &out);
        return out;
    }
    // In these formats each row is exactly width * bytes-per-pixel, equal to the minimal stride,
    // so pixels are appended with no row padding.
    for(uint32_t y = 0; y < picture.height; y++) {
        for(uint32_t x = 0; x < picture.width; x++) {
            uint8_t bgr[3];
            pack_picture_pixel_on_black(picture, x, y, bgr);
            const uint8_t* p = &picture.rgba[((size_t)y * picture.width + x) * 4];
            switch(format) {
                case PackImageFormat::L8:
                    out.push_back(lv_color_luminance(lv_color_make(bgr[2], bgr[1], bgr[0])));
                    break;
                case PackImageFormat::RGB888: out.insert(out.end(), bgr, bgr + 3); break;
                // ARGB8888 keeps the original unblended channels and alpha, written B, G, R, A.
                default: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
            }
        }
    }
    return out;
}
