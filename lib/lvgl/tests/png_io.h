#pragma once
// Test-side PNG files: 8-bit grey or RGB, rows top to bottom.
#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 3 RGB
    std::vector<uint8_t> pixels;
};

bool png_write(const std::string& path, const PngImage& image);
bool png_read(const std::string& path, PngImage* image);
// A copy with every pixel scaled to factor x factor, for looking at small frames.
PngImage png_scale(const PngImage& image, int factor);
