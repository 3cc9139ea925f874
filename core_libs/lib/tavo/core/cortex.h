#pragma once
// Cycle-counter time: busy-wait delays and polling time-outs for drivers, and the system reset.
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

#ifdef __cplusplus
}
#endif
