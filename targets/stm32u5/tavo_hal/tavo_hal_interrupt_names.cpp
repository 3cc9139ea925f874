/*
 * Names interrupts and exceptions for the crash report and maps registry ids to device interrupt
 * lines and registry priorities to NVIC levels. tavo_hal_interrupt_get_name splits an exception
 * number at 16: below it a switch names the core exceptions, and from it the device name table is
 * indexed by line. tavo_hal_interrupt_irqn is indexed by TavoHalInterruptId, and
 * tavo_hal_interrupt_nvic_priority converts a TavoHalInterruptPriority to an NVIC level by
 * subtraction. The file keeps no state: everything is a constant table or a pure function.
 */
#include "tavo_hal_interrupt.h"

#include <stddef.h>

// Device interrupt names by line (STM32U5 interrupt list, CMSIS names without the suffix).
static const char* const device_interrupt_names[] = {
    "WWDG", "PVD_PVM", "RTC", "RTC_S", "TAMP", "RAMCFG",
    "FLASH", "FLASH_S", "GTZC", "RCC", "RCC_S", "EXTI0",
    "EXTI1", "EXTI2", "EXTI3", "EXTI4", "EXTI5", "EXTI6",
    "EXTI7", "EXTI8", "EXTI9", "EXTI10", "EXTI11", "EXTI12",
    "EXTI13", "EXTI14", "EXTI15", "IWDG", "SAES", "GPDMA1_Channel0",
    "GPDMA1_Channel1", "GPDMA1_Channel2", "GPDMA1_Channel3", "GPDMA1_Channel4", "GPDMA1_Channel5", "GPDMA1_Channel6",
    "GPDMA1_Channel7", "ADC1", "DAC1", "FDCAN1_IT0", "FDCAN1_IT1", "TIM1_BRK",
    "TIM1_UP", "TIM1_TRG_COM", "TIM1_CC", "TIM2", "TIM3", "TIM4",
    "TIM5", "TIM6", "TIM7", "TIM8_BRK", "TIM8_UP", "TIM8_TRG_COM",
    "TIM8_CC", "I2C1_EV", "I2C1_ER", "I2C2_EV", "I2C2_ER", "SPI1",
    "SPI2", "USART1", "USART2", "USART3", "UART4", "UART5",
    "LPUART1", "LPTIM1", "LPTIM2", "TIM15", "TIM16", "TIM17",
    "COMP", "OTG_HS", "CRS", "FMC", "OCTOSPI1", "PWR_S3WU",
    "SDMMC1", "SDMMC2", "GPDMA1_Channel8", "GPDMA1_Channel9", "GPDMA1_Channel10", "GPDMA1_Channel11",
    "GPDMA1_Channel12", "GPDMA1_Channel13", "GPDMA1_Channel14", "GPDMA1_Channel15", "I2C3_EV", "I2C3_ER",
    "SAI1", "SAI2", "TSC", "AES", "RNG", "FPU",
    "HASH", "PKA", "LPTIM3", "SPI3", "I2C4_ER", "I2C4_EV",
    "MDF1_FLT0", "MDF1_FLT1", "MDF1_FLT2", "MDF1_FLT3", "UCPD1", "ICACHE",
    "OTFDEC1", "OTFDEC2", "LPTIM4", "DCACHE1", "ADF1", "ADC4",
    "LPDMA1_Channel0", "LPDMA1_Channel1", "LPDMA1_Channel2", "LPDMA1_Channel3", "DMA2D", "DCMI_PSSI",
    "OCTOSPI2", "MDF1_FLT4", "MDF1_FLT5", "CORDIC", "FMAC", "LSECSSD",
    "USART6", "I2C5_ER", "I2C5_EV", "I2C6_ER", "I2C6_EV", "HSPI1",
    "GPU2D", "GPU2D_ER", "GFXMMU", "LTDC", "LTDC_ER", "DSI",
    "DCACHE2", "GFXTIM", "JPEG",
};

namespace {

// Takes an exception number, not a CMSIS IRQn. The reserved numbers 0, 1, 7 to 10 and 13 fall to
// the default and return null.
const char* core_exception_name(uint32_t number) {
    switch(number) {
    case 2: return "NMI";
    case 3: return "HardFault";
    case 4: return "MemMgmt";
    case 5: return "BusFault";
    case 6: return "UsageFault";
    case 11: return "SVC";
    case 12: return "DebugMon";
    case 14: return "PendSV";
    case 15: return "SysTick";
    default: return nullptr;
    }
}

} // namespace

// Entries follow TavoHalInterruptId order one for one, so an id inserted into the enum shifts
// every later line. An id appended without an entry here reads 0, which is a real line (WWDG in
// the name table).
const int16_t tavo_hal_interrupt_irqn[TavoHalInterruptIdMax] = {
    78,                             // SDMMC1
    29, 30, 31, 32, 33, 34, 35, 36, // GPDMA1 channels 0-7
    80, 81, 82, 83, 84, 85, 86, 87, // GPDMA1 channels 8-15
    114, 115, 116, 117,             // LPDMA1 channels 0-3
    118,                            // DMA2D
    -1, -1,                         // GPU2D and its error line: not on this device
    61, 62, 63, 126, 64, 65,        // USART1, USART2, USART3, USART6, UART4, UART5
    9,                              // RCC
    66,                             // LPUART1
    67, 68, 98, 110,                // LPTIM1-4
    106,                            // UCPD1
    73,                             // OTG_HS
};

const char* tavo_hal_interrupt_get_name(uint32_t exception_number) {
    // Numbers 0 to 15 are core exceptions. Device interrupt lines start at exception 16.
    if(exception_number < 16) return core_exception_name(exception_number);
    uint32_t line = exception_number - 16;
    // Lines past the end of the name table return null instead of reading out of bounds.
    if(line < sizeof(device_interrupt_names) / sizeof(device_interrupt_names[0])) return device_interrupt_names[line];
    return nullptr;
}

uint8_t tavo_hal_interrupt_nvic_priority(TavoHalInterruptPriority priority) {
    // Inverts the scale so higher registry priority gives a smaller, more urgent NVIC value.
    // Normal 0 gives 10, Highest 3 gives 7, Lowest -3 gives 13 and KamiSama 6 gives 4.
    return (uint8_t)(10 - (int)priority);
}
