// The board's memory map for the heap: one region, no separate pool, allocation tracking off.
#include "tavo_hal_memory.h"

#include "tavo/core/check.h"

#if defined(VELMORA_TARGET_SIM)
// On the virtual board the heap's region is the host memory the runtime keeps for programs without a
// board, so there is one such area per process.
const TavoHalMemoryRegion* tavo_hal_memory_get_region(uint32_t index) {
    tavo_check(index == 0);
    return tavo_board_default.memory_region(index);
}
#else
extern "C" uint8_t __heap_start__[];
extern "C" uint8_t __heap_end__[];

const TavoHalMemoryRegion* tavo_hal_memory_get_region(uint32_t index) {
    tavo_check(index == 0);
    static TavoHalMemoryRegion board = {__heap_start__, (size_t)(__heap_end__ - __heap_start__)};
    return &board;
}
#endif

void* tavo_hal_memory_alloc(size_t size) {
    (void)size;
    return nullptr;
}

TavoHalMemoryHeapTrackMode tavo_hal_memory_get_heap_track_mode(void) {
    return TavoHalMemoryHeapTrackModeNone;
}
