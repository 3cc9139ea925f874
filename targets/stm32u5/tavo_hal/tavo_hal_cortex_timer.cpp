// Cycle-counter delays and time-outs read from the DWT counter. Built only while the core runtime does
// not bring its own.
#include "regs/cortex.h"
#include "tavo/core/check.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_cortex.h"

uint32_t tavo_hal_cortex_instructions_per_microsecond(void) {
    return SystemCoreClock / 1000000U;
}

void tavo_hal_cortex_delay_us(uint32_t microseconds) {
    uint32_t per_us = tavo_hal_cortex_instructions_per_microsecond();
    tavo_check(microseconds < 0xFFFFFFFFU / per_us);
    uint32_t start = DWT->CYCCNT;
    uint32_t length = microseconds * per_us;
    while((uint32_t)(DWT->CYCCNT - start) < length) {
    }
}

TavoHalCortexTimer tavo_hal_cortex_timer_get(uint32_t timeout_us) {
    uint32_t per_us = tavo_hal_cortex_instructions_per_microsecond();
    tavo_check(timeout_us < 0xFFFFFFFFU / per_us);
    TavoHalCortexTimer timer;
    timer.start = DWT->CYCCNT;
    timer.value = timeout_us * per_us;
    return timer;
}

bool tavo_hal_cortex_timer_is_expired(TavoHalCortexTimer cortex_timer) {
    return (uint32_t)(DWT->CYCCNT - cortex_timer.start) >= cortex_timer.value;
}

