// The core runtime's board table on this machine, for the programs that run the runtime without the
// image's hardware layer: a heap region as large as the image's, and the image's exception names for
// the crash report's context.
#include "tavo/core/board.h"
#include "tavo_hal_interrupt.h"

namespace {

alignas(16) uint8_t heap_area[2097936];
const TavoHalMemoryRegion heap_region = {heap_area, sizeof(heap_area)};
TavoBoard board;

const TavoHalMemoryRegion* board_memory_region(uint32_t index) {
    return index == 0 ? &heap_region : nullptr;
}

// Installed ahead of every other constructor: GoogleTest's registrations already allocate.
__attribute__((constructor(101))) void install_runtime_board() {
    board = tavo_board_default;
    board.memory_region = board_memory_region;
    board.exception_name = tavo_hal_interrupt_get_name;
    tavo_board_install(&board);
}

} // namespace
