#pragma once
// Processor services: cycle-counter delays and polling time-outs for drivers, system reset and the jump
// into another image.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t start; // cycle counter when armed
    uint32_t value; // length in processor cycles
} TavoHalCortexTimer;

void tavo_hal_cortex_init_early(void);
void tavo_hal_cortex_delay_us(uint32_t us);
TavoHalCortexTimer tavo_hal_cortex_timer_get(uint32_t timeout_us);
bool tavo_hal_cortex_timer_is_expired(TavoHalCortexTimer timer);
uint32_t tavo_hal_cortex_instructions_per_microsecond(void);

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
