#pragma once
// Processor services: cycle-counter delays and timers (declared with the core runtime, which waits with
// them too), system reset and the jump into another image.
#include "tavo/core/cortex.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TavoHalCortexJumpDFU = 0,   // system boot loader at 0x0BF90000
    TavoHalCortexJumpSRAM = 1,  // 0x20000000
    TavoHalCortexJumpFlash = 2, // 0x08000000
} TavoHalCortexJumpType;

// Busy-waits until the timer expires.
void tavo_hal_cortex_timer_wait(TavoHalCortexTimer cortex_timer);
__attribute__((noreturn)) void tavo_hal_cortex_system_reset(void);
__attribute__((noreturn)) void tavo_hal_cortex_jump(TavoHalCortexJumpType type);

#ifdef __cplusplus
}
#endif
