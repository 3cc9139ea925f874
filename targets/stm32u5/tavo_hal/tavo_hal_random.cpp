#include "tavo_hal_random.h"

#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo_hal_cortex.h"
#include "tavo/core/log.h"
#include "tavo/core/mutex.h"
#include "tavo_hal_bus.h"

#include <stdlib.h>

namespace {

TavoMutex* rng_mutex = nullptr;
constexpr int kSeedErrorDiscard = 12;
constexpr uint32_t kGiveUpUs = 10000;
constexpr int kCondResetPolls = 1000;

// Clear the flag and flush the pipeline; a seed error that is still there (SECS) needs a reset of the
// conditioning stage, after which the generator starts over.
void recover_seed_error() {
    RNG->SR = ~RNG_SR_SEIS;
    for(int i = 0; i < kSeedErrorDiscard; i++) (void)(uint32_t)RNG->DR;
    if(!(RNG->SR & RNG_SR_SECS)) return;
    RNG->CR |= RNG_CR_CONDRST;
    RNG->CR &= ~RNG_CR_CONDRST;
    // The conditioning reset ends within a few RNG clock cycles; the caller's time-out covers the rest.
    for(int i = 0; i < kCondResetPolls && (RNG->CR & RNG_CR_CONDRST); i++) {
    }
}

} // namespace

void tavo_hal_random_init(void) {
    tavo_hal_bus_enable(TavoHalBusRNG);
    RCC->CCIPR2 &= ~(3U << RCC_CCIPR2_RNGSEL_Pos); // 48 MHz internal oscillator
    rng_mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
    srand(tavo_hal_random_get());
    TAVO_LOG_I("TavoHalRandom", "Init OK");
}

uint32_t tavo_hal_random_get(void) {
    tavo_check(rng_mutex);
    tavo_check(tavo_mutex_acquire(rng_mutex, TavoWaitForever) == TavoStatusOk);
    RNG->CR |= RNG_CR_RNGEN;
    uint32_t value = 0;
    bool ready = false;
    // A word takes microseconds and a seed-error recovery well under a millisecond: a generator that
    // gives nothing in this time is broken, and a broken generator must not hand out a made-up number.
    const TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(kGiveUpUs);
    while(!tavo_hal_cortex_timer_is_expired(timer)) {
        uint32_t sr = RNG->SR;
        if(sr & RNG_SR_DRDY) {
            value = RNG->DR;
            ready = true;
            break;
        }
        if(sr & RNG_SR_CEIS) RNG->SR = ~RNG_SR_CEIS;
        if(sr & RNG_SR_SEIS) recover_seed_error();
    }
    tavo_check(ready);
    RNG->CR &= ~RNG_CR_RNGEN;
    tavo_check(tavo_mutex_release(rng_mutex) == TavoStatusOk);
    return value;
}
