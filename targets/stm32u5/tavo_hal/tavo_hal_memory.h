#pragma once
// The board's memory map: the heap's region, the permanent pool, the allocation tracking mode. The
// runtime reaches these through its board table (tavo/core/board.h).
#include "tavo/core/board.h"

#ifdef __cplusplus
extern "C" {
#endif

const TavoHalMemoryRegion* tavo_hal_memory_get_region(uint32_t index);
// Permanent memory from a separate pool, or null when the board has none.
void* tavo_hal_memory_alloc(size_t size);
TavoHalMemoryHeapTrackMode tavo_hal_memory_get_heap_track_mode(void);

#ifdef __cplusplus
}
#endif
