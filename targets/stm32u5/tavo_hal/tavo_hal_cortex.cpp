/*
 * Switches on the cycle counter, flash prefetch and instruction cache at start-up, and provides
 * the busy-wait on a timer, the system reset and the hand-off to another image. The jump masks
 * interrupts, stops SysTick, disables and clears every NVIC line, restores the USB-C pull-downs,
 * switches the cache off and points VTOR at the target's vector table. On hardware it then takes
 * the stack pointer and entry address from that table's first two words. Reset and jump never
 * return.
 */
#include "tavo_hal_cortex.h"

#include "tavo/core/cpu.h"
#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo_hal_clock.h"

void tavo_hal_cortex_init_early(void) {
    // TRCENA switches on the DWT block, so the cycle counter started below actually counts.
    CoreDebug->DEMCR |= CoreDebug_DEMCR_TRCENA | CoreDebug_DEMCR_MON_EN;
    DWT->CYCCNT = 0;
    DWT->CTRL |= DWT_CTRL_CYCCNTENA;
    FLASH->ACR |= FLASH_ACR_PRFTEN;
    // Direct-mapped (1-way) instruction cache.
    ICACHE->CR &= ~ICACHE_CR_WAYSEL;
    ICACHE->CR |= ICACHE_CR_EN;
}

void tavo_hal_cortex_timer_wait(TavoHalCortexTimer cortex_timer) {
    while(!tavo_hal_cortex_timer_is_expired(cortex_timer)) {
    }
}

void tavo_hal_cortex_system_reset(void) {
    tavo_cpu_barrier();
    // AIRCR ignores writes without VECTKEY; PRIGROUP is written back unchanged so only SYSRESETREQ
    // takes effect.
    SCB->AIRCR = SCB_AIRCR_VECTKEY | (SCB->AIRCR & SCB_AIRCR_PRIGROUP) | SCB_AIRCR_SYSRESETREQ;
    tavo_cpu_barrier();
    // The reset may take a few cycles to land, so the core sleeps here rather than running on.
    for(;;) {
        tavo_cpu_wfi();
    }
}

void tavo_hal_cortex_jump(TavoHalCortexJumpType type) {
    tavo_cpu_set_primask(1);
    SysTick->CTRL = 0;
    // Five banks of 32 cover 160 lines; the next image starts with none enabled or pending.
    for(unsigned bank = 0; bank < 5; bank++) {
        NVIC->ICER[bank] = 0xFFFFFFFFU;
        NVIC->ICPR[bank] = 0xFFFFFFFFU;
    }
    // Give the USB-C port its dead-battery pull-downs back for the next image.
    PWR->UCPDR &= ~PWR_UCPDR_UCPD_DBDIS;
    ICACHE->CR |= ICACHE_CR_CACHEINV;
    ICACHE->CR &= ~ICACHE_CR_EN;

    uintptr_t address;
    switch(type) {
    case TavoHalCortexJumpDFU: address = TAVO_SYSTEM_BOOTLOADER_BASE; break;
    case TavoHalCortexJumpSRAM: address = TAVO_SRAM1_BASE; break;
    case TavoHalCortexJumpFlash: address = TAVO_FLASH_BASE; break;
    default: tavo_crash("Invalid parameter");
    }
    SCB->VTOR = (uint32_t)address;
#if defined(VELMORA_TARGET_SIM)
    // The virtual device has no other image to run: leaving this one ends the run like a reset does.
    tavo_sim_system_reset();
#else
    // Word 0 of the vector table is the initial stack pointer and word 1 the reset entry.
    uint32_t stack = mmio_read32(address);
    uint32_t entry = mmio_read32(address + 4);
    // BASEPRI and CONTROL are zeroed (privileged, main stack) before MSP is loaded and the branch
    // is taken.
    __asm volatile("msr basepri, %0\n"
                   "msr control, %0\n"
                   "isb\n"
                   "msr msp, %1\n"
                   "bx %2\n" ::"r"(0),
                   "r"(stack), "r"(entry)
                   : "memory");
#endif
    tavo_crash("Jump failed");
}
