#include "tavo/core/cortex.h"
#include "tavo/core/check.h"
#include "tavo/core/cpu.h"

// The clock layer keeps the processor clock here (CMSIS convention): the reset clock (MSIS, 4 MHz)
// until it sets the clock tree up. Without a clock layer linked the processor stays on it.
extern "C" {
__attribute__((weak)) uint32_t SystemCoreClock = 4000000U;
}

uint32_t tavo_hal_cortex_instructions_per_microsecond(void) {
    return SystemCoreClock / 1000000U;
}

void tavo_hal_cortex_delay_us(uint32_t us) {
    uint32_t per_us = tavo_hal_cortex_instructions_per_microsecond();
    tavo_check(us < 0xFFFFFFFFU / per_us);
    uint32_t start = tavo_cpu_cycle_counter();
    uint32_t length = us * per_us;
    while(tavo_cpu_cycle_counter() - start < length) {
    }
}

TavoHalCortexTimer tavo_hal_cortex_timer_get(uint32_t timeout_us) {
    uint32_t per_us = tavo_hal_cortex_instructions_per_microsecond();
    tavo_check(timeout_us < 0xFFFFFFFFU / per_us);
    TavoHalCortexTimer timer = {tavo_cpu_cycle_counter(), timeout_us * per_us};
    return timer;
}

bool tavo_hal_cortex_timer_is_expired(TavoHalCortexTimer timer) {
    return tavo_cpu_cycle_counter() - timer.start >= timer.value;
}
