#pragma once
// Display assets from PNG pictures: LVGL binary images (".bin": 12-byte header, palette for indexed
// formats, rows of the format's minimal stride) in the formats the image's decoder reads.
#include <cstdint>
#include <string>
#include <vector>

// A picture as read from a PNG file: 8-bit R, G, B, A per pixel, rows top to bottom.
struct PackPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

enum class PackImageFormat { I1, L8, RGB888, ARGB8888 };

// Any PNG colour type and depth; throws std::runtime_error naming the file when it cannot be read.
PackPicture pack_picture_read_png(const std::string& path);

// "I1", "L8", "RGB888" or "ARGB8888"; false for anything else.
bool pack_image_parse_format(const std::string& text, PackImageFormat* format);

// I1 keeps the picture's (at most two) colours with their alpha in a two-entry palette, in order of
// first appearance; L8 and RGB888 have no alpha, so translucent pixels are laid over black, the
// colour of both panels. Throws std::runtime_error when the picture does not fit the format.
std::vector<uint8_t> pack_image_encode(const PackPicture& picture, PackImageFormat format);

// Pixel (x, y) laid over black: B, G, R.
void pack_picture_pixel_on_black(const PackPicture& picture, uint32_t x, uint32_t y, uint8_t bgr[3]);
