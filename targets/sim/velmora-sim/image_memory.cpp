#include "image_memory.h"

// Bounds of the gathered range, from the linker script; absent (null) when it was not used.
extern "C" {
extern uint8_t __velmora_image_memory_start[] __attribute__((weak));
extern uint8_t __velmora_image_memory_end[] __attribute__((weak));
}

namespace velmora_sim {
namespace {

// The range spans many of the image's objects, and in a sanitizer build the poisoned gaps the
// address sanitizer keeps between them too: those gaps belong to the image's memory as much as the
// objects do, so the copy is made unchecked, byte by byte (volatile, so that it is not turned back
// into a call to the checked memcpy).
__attribute__((no_sanitize("address"))) void copy_unchecked(uint8_t* to, const uint8_t* from, size_t size) {
    volatile uint8_t* out = to;
    const volatile uint8_t* in = from;
    for(size_t i = 0; i < size; i++) out[i] = in[i];
}

} // namespace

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
    initial_.resize(size());
    copy_unchecked(initial_.data(), __velmora_image_memory_start, initial_.size());
}

void ImageMemory::restore() const {
    if(!supported() || initial_.size() != size()) return;
    copy_unchecked(__velmora_image_memory_start, initial_.data(), initial_.size());
}

} // namespace velmora_sim
