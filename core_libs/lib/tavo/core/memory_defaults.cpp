// The board's memory map as the heap sees it, until the hardware layer's memory unit provides it:
// region 0 is the RAM left after the image's data, and there is no separate permanent pool.
#include "tavo/core/memmgr.h"

#include <stdint.h>

namespace {
constexpr size_t kHeapRegionSize = 2097936;
alignas(8) uint8_t heap_region[kHeapRegionSize];
const TavoHalMemoryRegion region0 = {heap_region, kHeapRegionSize};
} // namespace

extern "C" __attribute__((weak)) const TavoHalMemoryRegion* tavo_hal_memory_get_region(uint32_t index) {
    return index == 0 ? &region0 : nullptr;
}

extern "C" __attribute__((weak)) void* tavo_hal_memory_alloc(size_t size) {
    (void)size;
    return nullptr;
}

extern "C" __attribute__((weak)) TavoHalMemoryHeapTrackMode tavo_hal_memory_get_heap_track_mode(void) {
    return TavoHalMemoryHeapTrackModeNone;
}
