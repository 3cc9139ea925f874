// The board table and what the runtime assumes without a hardware layer.
#include "tavo/core/board.h"
#include "tavo/core/check.h"
#include "tavo/core/cpu.h"

namespace {

#if defined(VELMORA_TARGET_SIM)
// As large as the region the board's linker leaves to the heap, so host programs meet the same limit.
constexpr size_t kHostHeapSize = 2097936;
alignas(16) uint8_t host_heap[kHostHeapSize];
const TavoHalMemoryRegion host_region = {host_heap, kHostHeapSize};

const TavoHalMemoryRegion* default_memory_region(uint32_t index) {
    return index == 0 ? &host_region : nullptr;
}
#else
// On the chip the RAM is the linker's to hand out: the image installs the hardware layer's table, with
// its region, before the first allocation, and a heap set up without it fails its check.
const TavoHalMemoryRegion* default_memory_region(uint32_t index) {
    (void)index;
    return nullptr;
}
#endif

// The processor leaves reset on MSIS at 4 MHz.
constexpr uint32_t kResetCyclesPerUs = 4;

void* default_memory_pool_alloc(size_t size) {
    (void)size;
    return nullptr;
}

TavoHalMemoryHeapTrackMode default_heap_track_mode(void) {
    return TavoHalMemoryHeapTrackModeNone;
}

const char* default_exception_name(uint32_t exception_number) {
    (void)exception_number;
    return nullptr;
}

void default_delay_us(uint32_t us) {
    tavo_check(us < 0xFFFFFFFFU / kResetCyclesPerUs);
    uint32_t start = tavo_cpu_cycle_counter();
    while(tavo_cpu_cycle_counter() - start < us * kResetCyclesPerUs) {
    }
}

// No power layer holds the clocks: the idle task keeps polling.
bool default_sleep_available(void) {
    return true;
}

const TavoBoard* installed = &tavo_board_default;

} // namespace

const TavoBoard tavo_board_default = {
    default_memory_region, default_memory_pool_alloc, default_heap_track_mode, default_exception_name,
    default_delay_us,      default_sleep_available,   nullptr,
};

void tavo_board_install(const TavoBoard* board) {
    tavo_check(board && board->memory_region && board->memory_pool_alloc && board->heap_track_mode &&
               board->exception_name && board->delay_us && board->sleep_available);
    installed = board;
}

const TavoBoard* tavo_board(void) {
    return installed;
}
