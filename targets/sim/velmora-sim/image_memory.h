#pragma once
// The image's static memory (its initialised data and zero-initialised areas), kept apart from the
// simulator's by the link (image_memory.ld.in). A reset restarts the image from main the way the
// board's start-up code does: the data as loaded, the zero area cleared. The simulator's own state
// (the board, the chip models, virtual time) lives outside it and stays.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora_sim {

class ImageMemory {
public:
    // True when the executable was linked with the image's memory gathered in one range.
    bool supported() const;
    // Keeps the range as it is now (call before the image first runs).
    void capture();
    // Puts the range back as captured.
    void restore() const;
    size_t size() const;

private:
    std::vector<uint8_t> initial_;
};

} // namespace velmora_sim
