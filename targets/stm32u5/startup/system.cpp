// From reset to main on the chip: the image is loaded into RAM whole and runs there.
#include "regs/cortex.h"
#include "regs/rcc.h"
#include "tavo/core/check.h"
#include "velmora_main.h"

#include <stdint.h>
#include <string.h>

extern "C" {
// Linker script symbols.
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _sstack_main[];
extern const uint32_t g_pfnVectors[];
void __libc_init_array(void);
void tavo_hal_os_tick(void);
void SystemInit(void);
void Reset_Handler(void);
void SysTick_Handler(void);
}

namespace {

// RCC reset values of the registers SystemInit puts back.
constexpr uint32_t kPllDivrReset = 0x01010280U;
// MSIS takes over as system clock within a few of its cycles; the bound only keeps a broken clock
// tree from hanging the start for good.
constexpr uint32_t kSwitchPolls = 100000U;

} // namespace

extern "C" void SystemInit(void) {
    // Full access to the floating-point coprocessors (CP10, CP11) before any FP instruction runs.
    SCB->CPACR |= SCB_CPACR_CP10_CP11;
    __asm volatile("dsb\n isb" ::: "memory");

    // Clock tree back to its reset state: MSIS on and the system clock, everything else off.
    RCC->CR |= RCC_CR_MSISON;
    RCC->CFGR1 = 0;
    for(uint32_t n = 0; n < kSwitchPolls && (RCC->CFGR1 & RCC_CFGR1_SWS) != 0; n++) {
    }
    RCC->CFGR2 = 0;
    RCC->CFGR3 = 0;
    RCC->CR &= ~(RCC_CR_HSION | RCC_CR_HSI48ON | RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLL1ON | RCC_CR_PLL2ON |
                 RCC_CR_PLL3ON);
    RCC->CR &= ~RCC_CR_HSEBYP;
    RCC->PLL1CFGR = 0;
    RCC->PLL2CFGR = 0;
    RCC->PLL3CFGR = 0;
    RCC->PLL1DIVR = kPllDivrReset;
    RCC->PLL2DIVR = kPllDivrReset;
    RCC->PLL3DIVR = kPllDivrReset;
    RCC->PLL1FRACR = 0;
    RCC->PLL2FRACR = 0;
    RCC->PLL3FRACR = 0;
    RCC->CIER = 0;

    // The vector table is the one at the start of RAM, not the boot loader's.
    SCB->VTOR = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_pfnVectors));
    __asm volatile("dsb\n isb" ::: "memory");
}

extern "C" __attribute__((noreturn)) void Reset_Handler(void) {
    // The hardware loaded the stack pointer from the table; the main stack's limit guards its bottom.
    __asm volatile("msr msplim, %0" ::"r"(_sstack_main));
    SystemInit();
    if(reinterpret_cast<uintptr_t>(_sidata) != reinterpret_cast<uintptr_t>(_sdata)) memcpy(_sdata, _sidata, static_cast<size_t>(_edata - _sdata) * sizeof(uint32_t));
    memset(_sbss, 0, static_cast<size_t>(_ebss - _sbss) * sizeof(uint32_t));
    __libc_init_array();
    VELMORA_IMAGE_MAIN();
    tavo_crash("Kernel is Dead");
}

extern "C" void SysTick_Handler(void) { tavo_hal_os_tick(); }

// Static constructors run from .init_array; the C library's _init/_fini hooks have nothing to add
// without the toolchain's own start files.
extern "C" void _init(void) {}
extern "C" void _fini(void) {}
