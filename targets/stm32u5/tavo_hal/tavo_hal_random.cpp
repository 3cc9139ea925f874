#include "tavo_hal_random.h"

#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo/core/log.h"
#include "tavo/core/mutex.h"
#include "tavo_hal_bus.h"

#include <stdlib.h>

namespace {

TavoMutex* rng_mutex = nullptr;
constexpr int kSeedErrorDiscard = 12;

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
    for(;;) {
        uint32_t sr = RNG->SR;
        if(sr & RNG_SR_DRDY) {
            value = RNG->DR;
            break;
        }
        if(sr & RNG_SR_CEIS) RNG->SR = ~RNG_SR_CEIS;
        if(sr & RNG_SR_SEIS) {
            RNG->SR = ~RNG_SR_SEIS;
            for(int i = 0; i < kSeedErrorDiscard; i++) (void)(uint32_t)RNG->DR;
        }
    }
    RNG->CR &= ~RNG_CR_RNGEN;
    tavo_check(tavo_mutex_release(rng_mutex) == TavoStatusOk);
    return value;
}
