#pragma once
// The hardware layer's answers to the runtime's board table (tavo/core/board.h). The image installs
// it before anything else, ahead of tavo_init, so that the heap's first allocation takes the board's
// region.
#include "tavo/core/board.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const TavoBoard tavo_hal_board;

#ifdef __cplusplus
}
#endif
