#pragma once
// Animations for the animated-image widget: ".anim" files (a 28-byte header of little-endian 32-bit
// fields: magic 105, format version 0, fps, bytes per pixel, width, height, frame count; then the
// uncompressed frames) made from PNG frames of one size.
#include "pack_image.h"

#include <cstdint>
#include <vector>

// Auto picks L8 when every pixel of every frame is grey (red = green = blue), else RGB888.
enum class PackAnimFormat { Auto, L8, RGB888 };

// "auto", "L8" or "RGB888"; false for anything else.
bool pack_anim_parse_format(const std::string& text, PackAnimFormat* format);

// Frames laid over black (the format has no alpha). Throws std::runtime_error for no frames, frames
// of different sizes, an fps above 100, or a file larger than its 32-bit size check can describe.
std::vector<uint8_t> pack_anim_encode(const std::vector<PackPicture>& frames, uint32_t fps, PackAnimFormat format);
