#pragma once
// The one place where the runtime meets the hardware layer beneath it. The runtime does not link that
// layer (the layer is built on the runtime); what the runtime needs from the board comes through this
// table, which the hardware layer installs as the first step of its start-up. Programs without a
// hardware layer (the runtime's own tests, the host tools) run on `tavo_board_default`.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Region 0 of the board's memory map serves the heap; a pool may serve permanent blocks.
typedef struct {
    void* start;
    size_t size;
} TavoHalMemoryRegion;

typedef enum {
    TavoHalMemoryHeapTrackModeNone = 0,
    TavoHalMemoryHeapTrackModeMain = 1,
    TavoHalMemoryHeapTrackModeTree = 2,
    TavoHalMemoryHeapTrackModeAll = 3,
} TavoHalMemoryHeapTrackMode;

typedef struct {
    // The heap's region (index 0); read once, at the first allocation.
    const TavoHalMemoryRegion* (*memory_region)(uint32_t index);
    // Permanent memory from a separate pool, or null when the board has none.
    void* (*memory_pool_alloc)(size_t size);
    TavoHalMemoryHeapTrackMode (*heap_track_mode)(void);
    // Core exception or device interrupt name for an exception number, or null.
    const char* (*exception_name)(uint32_t exception_number);
    // Busy-waits at the processor clock; used where the kernel cannot block.
    void (*delay_us)(uint32_t us);
    // False while the power layer needs the clocks running; the idle task then waits for interrupts.
    bool (*sleep_available)(void);
    // Moves the stack guard to the bottom of the incoming thread's stack; null when there is none.
    void (*stack_guard)(uint32_t* stack_bottom);
} TavoBoard;

// Host memory for the heap (2,097,936 bytes, the board's figure; none in the chip build), the reset
// clock (4 MHz) for delays, no names, no guard.
extern const TavoBoard tavo_board_default;

// Installs `board` (kept, not copied); before the first allocation, so the heap takes its region.
void tavo_board_install(const TavoBoard* board);
const TavoBoard* tavo_board(void);

#ifdef __cplusplus
}
#endif
