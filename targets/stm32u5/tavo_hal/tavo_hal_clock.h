#pragma once
// Clock tree: 4 MHz MSIS after reset, 160 MHz from PLL1 on the external crystal after tavo_hal_clock_init.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TavoHalClockHwSystem = 0,
    TavoHalClockHwSAI1 = 1,
    TavoHalClockHwSDMMC1 = 2,
} TavoHalClockHw;

// Processor clock in Hz, as the clock tree is set up now.
extern uint32_t SystemCoreClock;

void tavo_hal_clock_init_early(void);
void tavo_hal_clock_init(void);
void tavo_hal_clock_deinit_early(void);
uint32_t tavo_hal_clock_get_freq(TavoHalClockHw hw);

#ifdef __cplusplus
}
#endif
