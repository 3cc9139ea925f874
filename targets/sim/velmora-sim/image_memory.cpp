#include "image_memory.h"

#include <cstring>

// Bounds of the gathered range, from the linker script; absent (null) when it was not used.
extern "C" {
extern uint8_t __velmora_image_memory_start[] __attribute__((weak));
extern uint8_t __velmora_image_memory_end[] __attribute__((weak));
}

namespace velmora_sim {

bool ImageMemory::supported() const {
    const uint8_t* start = __velmora_image_memory_start;
    const uint8_t* end = __velmora_image_memory_end;
    return start != nullptr && end != nullptr && end > start;
}

size_t ImageMemory::size() const {
    return supported() ? size_t(__velmora_image_memory_end - __velmora_image_memory_start) : 0;
}

void ImageMemory::capture() {
    if(!supported()) return;
    initial_.assign(__velmora_image_memory_start, __velmora_image_memory_end);
}

void ImageMemory::restore() const {
    if(!supported() || initial_.size() != size()) return;
    std::memcpy(__velmora_image_memory_start, initial_.data(), initial_.size());
}

} // namespace velmora_sim
