#pragma once
// Pictures of the two panels for people: the front matrix scaled up with a visible gap between LEDs,
// the back panel in grey. Used by velmora-sim --screens and by tests that keep reference pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// 72 x 16 RGB (red, green, blue bytes) drawn as `pitch` x `pitch` cells with a dark gap around each
// lit square. False when the file cannot be written.
bool write_front_png(const std::string& path, const std::vector<uint8_t>& rgb, unsigned pitch = 8);
// 160 x 80 grey, each pixel `scale` x `scale`.
bool write_back_png(const std::string& path, const std::vector<uint8_t>& grey, unsigned scale = 2);
// Any 8-bit grey (channels 1) or RGB (channels 3) picture as it is.
bool write_png(const std::string& path, unsigned width, unsigned height, unsigned channels,
               const std::vector<uint8_t>& pixels);
// Reads an 8-bit grey or RGB picture; false when missing or of another kind.
bool read_png(const std::string& path, unsigned* width, unsigned* height, unsigned* channels,
              std::vector<uint8_t>* pixels);

} // namespace sim
