// Cycle-counter delays and time-outs at the processor clock the clock layer keeps in SystemCoreClock.
#include "tavo/core/check.h"
#include "tavo/core/cpu.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_cortex.h"

// Truncating integer MHz: 160 MHz gives 160, 4 MHz gives 4.
uint32_t tavo_hal_cortex_instructions_per_microsecond(void) {
    return SystemCoreClock / 1000000U;
}

void tavo_hal_cortex_delay_us(uint32_t microseconds) {
    uint32_t per_us = tavo_hal_cortex_instructions_per_microsecond();
    // This keeps microseconds * per_us within 32 bits: at 160 per microsecond the limit is
    // 26843545, just under 26.85 s.
    tavo_check(microseconds < 0xFFFFFFFFU / per_us);
    uint32_t start = tavo_cpu_cycle_counter();
    uint32_t length = microseconds * per_us;
    // Unsigned subtraction stays right across one wrap of the counter.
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
