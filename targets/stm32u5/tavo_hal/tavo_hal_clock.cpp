#include "tavo_hal_clock.h"

#include "regs/stm32u5.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_cortex.h"

#define TAG "TavoHalClock"
// The clock-security events are reported as interrupts of the system.
#define INTERRUPT_TAG "TavoHalInterrupt"

uint32_t SystemCoreClock = 4000000U;

namespace {

constexpr uint32_t kHseHz = 16000000U;
// PLL1 from the 16 MHz crystal: /1 = 16 MHz input (range 8-16 MHz), x20 = 320 MHz VCO, R /2 = 160 MHz
// system clock, Q /2 = 160 MHz, P /2 = 160 MHz for SDMMC1 (its only other kernel clock is the 48 MHz
// one). SAI1 has PLL3 to itself: the same input and VCO, P /7 = 45.7 MHz (11.29 MHz x 4 would need the
// fractional part).
constexpr uint32_t kPllM = 1, kPllN = 20, kPllP = 2, kPllQ = 2, kPllR = 2;
constexpr uint32_t kPll3P = 7;
constexpr uint32_t kPllMboostDiv1 = 0;

void systick_config(uint32_t core_hz) {
    SysTick->CTRL = 0;
    SysTick->LOAD = core_hz / 1000U - 1U;
    SysTick->VAL = 0;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
}

} // namespace

void tavo_hal_clock_init_early(void) {
    SystemCoreClock = 4000000U;
    systick_config(SystemCoreClock);
}

void tavo_hal_clock_init(void) {
    SysTick->CTRL &= ~SysTick_CTRL_TICKINT;
    tavo_hal_bus_enable(TavoHalBusSYSCFG);
    tavo_hal_bus_enable(TavoHalBusPWR);

    PWR->VOSR = (PWR->VOSR & ~PWR_VOSR_VOS) | PWR_VOSR_VOS_RANGE1;
    while(!(PWR->VOSR & PWR_VOSR_VOSRDY)) {
    }
    FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY) | (4U << FLASH_ACR_LATENCY_Pos);
    while((FLASH->ACR & FLASH_ACR_LATENCY) != (4U << FLASH_ACR_LATENCY_Pos)) {
    }

    RCC->CR |= RCC_CR_HSEON;
    while(!(RCC->CR & RCC_CR_HSERDY)) {
    }
    RCC->CR |= RCC_CR_CSSON;

    // The 32 kHz crystal is started by the RTC's early step; only its clock security is added here.
    // Its failure is internal tamper 3 on the TAMP line; a tamper event erases the backup domain's
    // secrets unless told not to, and the persistent record lives there, so no-erase comes first.
    PWR->DBPR |= PWR_DBPR_DBP;
    while(!(RCC->BDCR & RCC_BDCR_LSERDY)) {
    }
    TAMP->CR3 |= TAMP_CR3_ITAMP3NOER;
    TAMP->CR1 |= TAMP_CR1_ITAMP3E;
    TAMP->IER |= TAMP_IER_ITAMP3IE;
    RCC->BDCR |= RCC_BDCR_LSECSSON;

    // The EPOD booster is clocked from PLL1's input (divided by MBOOST, /1 here: 16 MHz is within its
    // range), so PLL1 is set up while the booster is still off, which is also the only time MBOOST
    // may change.
    RCC->PLL1CFGR = (RCC_PLLCFGR_PLLSRC_HSE << RCC_PLLCFGR_PLLSRC_Pos) | (3U << RCC_PLLCFGR_PLLRGE_Pos) |
                    (kPllMboostDiv1 << RCC_PLLCFGR_PLLMBOOST_Pos) | ((kPllM - 1U) << RCC_PLLCFGR_PLLM_Pos) |
                    RCC_PLLCFGR_PLLPEN | RCC_PLLCFGR_PLLQEN | RCC_PLLCFGR_PLLREN;
    RCC->PLL1DIVR = ((kPllN - 1U) << RCC_PLLDIVR_PLLN_Pos) | ((kPllP - 1U) << RCC_PLLDIVR_PLLP_Pos) |
                    ((kPllQ - 1U) << RCC_PLLDIVR_PLLQ_Pos) | ((kPllR - 1U) << RCC_PLLDIVR_PLLR_Pos);
    PWR->VOSR |= PWR_VOSR_BOOSTEN;
    RCC->CR |= RCC_CR_PLL1ON;
    while(!(RCC->CR & RCC_CR_PLL1RDY)) {
    }
    // The booster's clock (HSE, ready above) runs: it is ready within microseconds, and SYSCLK may
    // only go above 55 MHz once it is.
    while(!(PWR->VOSR & PWR_VOSR_BOOSTRDY)) {
    }
    RCC->CFGR1 = (RCC->CFGR1 & ~RCC_CFGR1_SW) | (RCC_CFGR1_SW_PLL1 << RCC_CFGR1_SW_Pos);
    while(((RCC->CFGR1 & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos) != RCC_CFGR1_SW_PLL1) {
    }
    RCC->PLL3CFGR = (RCC_PLLCFGR_PLLSRC_HSE << RCC_PLLCFGR_PLLSRC_Pos) | (3U << RCC_PLLCFGR_PLLRGE_Pos) |
                    ((kPllM - 1U) << RCC_PLLCFGR_PLLM_Pos) | RCC_PLLCFGR_PLLPEN;
    RCC->PLL3DIVR = ((kPllN - 1U) << RCC_PLLDIVR_PLLN_Pos) | ((kPll3P - 1U) << RCC_PLLDIVR_PLLP_Pos);
    RCC->CR |= RCC_CR_PLL3ON;
    // Its input (the crystal) runs, so the PLL locks within its lock time, as PLL1 did above.
    while(!(RCC->CR & RCC_CR_PLL3RDY)) {
    }
    SystemCoreClock = kHseHz / kPllM * kPllN / kPllR;
    systick_config(SystemCoreClock);

    // 48 MHz for USB and the random generator.
    RCC->CR |= RCC_CR_HSI48ON;
    while(!(RCC->CR & RCC_CR_HSI48RDY)) {
    }
    TAVO_LOG_I(TAG, "Init OK");
}

void tavo_hal_clock_deinit_early(void) {
    // Back to the reset clock: MSIS 4 MHz, PLL off.
    RCC->CFGR1 = (RCC->CFGR1 & ~RCC_CFGR1_SW) | (RCC_CFGR1_SW_MSIS << RCC_CFGR1_SW_Pos);
    while(((RCC->CFGR1 & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos) != RCC_CFGR1_SW_MSIS) {
    }
    RCC->CR &= ~(RCC_CR_PLL1ON | RCC_CR_PLL3ON);
    SystemCoreClock = 4000000U;
    systick_config(SystemCoreClock);
}

uint32_t tavo_hal_clock_get_freq(TavoHalClockHw hw) {
    if(SystemCoreClock == 4000000U && hw != TavoHalClockHwSystem) return 0; // PLLs off
    if(hw == TavoHalClockHwSAI1) return kHseHz / kPllM * kPllN / kPll3P;
    if(hw == TavoHalClockHwSDMMC1) return kHseHz / kPllM * kPllN / kPllP;
    return SystemCoreClock;
}

// The clock-security handlers live with the unit that switches the security on, so that every image
// that sets up the clock tree links them; the interrupt registry's vector list names them.

// The clock controller raises NMI when the crystal behind the system clock stops.
extern "C" void NMI_Handler(void) {
    if(!(RCC->CIFR & RCC_CIFR_HSECSSF)) return;
    RCC->CICR = RCC_CICR_HSECSSC;
    TAVO_LOG_E(INTERRUPT_TAG, "HSE CSS fired: resetting system");
    tavo_hal_cortex_system_reset();
}

// The 32 kHz crystal's security event arrives on the tamper line as internal tamper 3.
extern "C" void TAMP_IRQHandler(void) {
    if(!(TAMP->SR & TAMP_SR_ITAMP3F)) return;
    TAMP->SCR = TAMP_SCR_CITAMP3F;
    if(!(RCC->BDCR & RCC_BDCR_LSECSSD)) return;
    RCC->BDCR &= ~RCC_BDCR_LSECSSON;
    if(!(RCC->BDCR & RCC_BDCR_LSERDY)) {
        TAVO_LOG_E(INTERRUPT_TAG, "LSE CSS fired: resetting system");
        tavo_hal_cortex_system_reset();
    }
    TAVO_LOG_E(INTERRUPT_TAG, "LSE CSS fired: but LSE is alive");
    RCC->BDCR |= RCC_BDCR_LSECSSON;
}
