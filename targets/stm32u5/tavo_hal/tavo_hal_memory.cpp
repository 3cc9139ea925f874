// The board's memory map for the heap: one region, no separate pool, allocation tracking off.
#include "tavo/core/check.h"
#include "tavo/core/memmgr.h"

#if defined(VELMORA_TARGET_SIM)
namespace {
// The part of SRAM that the linker leaves to the heap on the board.
alignas(16) uint8_t heap_area[2097936];
const TavoHalMemoryRegion regions[] = {{heap_area, sizeof(heap_area)}};
} // namespace
#else
extern "C" uint8_t __heap_start__[];
extern "C" uint8_t __heap_end__[];
namespace {
const TavoHalMemoryRegion regions[] = {{__heap_start__, 0}};
}
#endif

const TavoHalMemoryRegion* tavo_hal_memory_get_region(uint32_t index) {
    tavo_check(index == 0);
#if !defined(VELMORA_TARGET_SIM)
    static TavoHalMemoryRegion board = {__heap_start__, (size_t)(__heap_end__ - __heap_start__)};
    return &board;
#else
    return &regions[index];
#endif
}

void* tavo_hal_memory_alloc(size_t size) {
    (void)size;
    return nullptr;
}

TavoHalMemoryHeapTrackMode tavo_hal_memory_get_heap_track_mode(void) {
    return TavoHalMemoryHeapTrackModeNone;
}
