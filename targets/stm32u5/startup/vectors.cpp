// The vector table: the initial stack pointer, the core exceptions and every STM32U5 device
// interrupt line under its vendor name. Lines the image has no handler for end in Default_Handler,
// which crashes with the exception named in the report.
#include "tavo/core/check.h"

#include <stdint.h>

extern "C" {
extern uint32_t _estack[];
void Reset_Handler(void);
void Default_Handler(void);

void NMI_Handler(void) __attribute__((weak, alias("Default_Handler")));
void HardFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void MemManage_Handler(void) __attribute__((weak, alias("Default_Handler")));
void BusFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void UsageFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void SecureFault_Handler(void) __attribute__((weak, alias("Default_Handler")));
void DebugMon_Handler(void) __attribute__((weak, alias("Default_Handler")));
void SysTick_Handler(void);
void vPortSVCHandler(void);
void xPortPendSVHandler(void);
void WWDG_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void PVD_PVM_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void RTC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void RTC_S_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TAMP_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void RAMCFG_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void FLASH_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void FLASH_S_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GTZC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void RCC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void RCC_S_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI0_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI4_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI5_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI6_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI7_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI8_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI9_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI10_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI11_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI12_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI13_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI14_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void EXTI15_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void IWDG_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SAES_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel0_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel4_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel5_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel6_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel7_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void ADC1_2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void DAC1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void FDCAN1_IT0_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void FDCAN1_IT1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM1_BRK_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM1_UP_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM1_TRG_COM_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM1_CC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM4_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM5_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM6_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM7_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM8_BRK_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM8_UP_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM8_TRG_COM_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM8_CC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C1_EV_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C1_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C2_EV_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C2_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SPI1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SPI2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void USART1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void USART2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void USART3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void UART4_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void UART5_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPUART1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPTIM1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPTIM2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM15_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM16_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TIM17_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void COMP_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void OTG_HS_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void CRS_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void FMC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void OCTOSPI1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void PWR_S3WU_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SDMMC1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SDMMC2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel8_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel9_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel10_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel11_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel12_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel13_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel14_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPDMA1_Channel15_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C3_EV_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C3_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SAI1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SAI2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void TSC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void AES_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void RNG_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void FPU_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void HASH_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void PKA_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPTIM3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void SPI3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C4_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C4_EV_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void MDF1_FLT0_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void MDF1_FLT1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void MDF1_FLT2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void MDF1_FLT3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void UCPD1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void ICACHE_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void OTFDEC1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void OTFDEC2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPTIM4_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void DCACHE1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void ADF1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void ADC4_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPDMA1_Channel0_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPDMA1_Channel1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPDMA1_Channel2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LPDMA1_Channel3_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void DMA2D_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void DCMI_PSSI_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void OCTOSPI2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void MDF1_FLT4_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void MDF1_FLT5_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void CORDIC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void FMAC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LSECSSD_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void USART6_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C5_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C5_EV_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C6_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void I2C6_EV_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void HSPI1_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPU2D_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GPU2D_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void GFXMMU_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LTDC_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void LTDC_ER_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void DSI_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
void DCACHE2_IRQHandler(void) __attribute__((weak, alias("Default_Handler")));
}

// A line without a handler: the report names it ("[ISR name]").
extern "C" void Default_Handler(void) { tavo_crash(nullptr); }

using Vector = void (*)(void);

// Placed at the start of RAM by the linker script; SystemInit points VTOR here.
extern "C" __attribute__((section(".isr_vector"), used)) const Vector g_pfnVectors[16 + 139] = {
    reinterpret_cast<Vector>(_estack),
    Reset_Handler,
    NMI_Handler,
    HardFault_Handler,
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
    SecureFault_Handler,
    nullptr,
    nullptr,
    nullptr,
    vPortSVCHandler,
    DebugMon_Handler,
    nullptr,
    xPortPendSVHandler,
    SysTick_Handler,
    WWDG_IRQHandler, // 0
    PVD_PVM_IRQHandler, // 1
    RTC_IRQHandler, // 2
    RTC_S_IRQHandler, // 3
    TAMP_IRQHandler, // 4
    RAMCFG_IRQHandler, // 5
    FLASH_IRQHandler, // 6
    FLASH_S_IRQHandler, // 7
    GTZC_IRQHandler, // 8
    RCC_IRQHandler, // 9
    RCC_S_IRQHandler, // 10
    EXTI0_IRQHandler, // 11
    EXTI1_IRQHandler, // 12
    EXTI2_IRQHandler, // 13
    EXTI3_IRQHandler, // 14
    EXTI4_IRQHandler, // 15
    EXTI5_IRQHandler, // 16
    EXTI6_IRQHandler, // 17
    EXTI7_IRQHandler, // 18
    EXTI8_IRQHandler, // 19
    EXTI9_IRQHandler, // 20
    EXTI10_IRQHandler, // 21
    EXTI11_IRQHandler, // 22
    EXTI12_IRQHandler, // 23
    EXTI13_IRQHandler, // 24
    EXTI14_IRQHandler, // 25
    EXTI15_IRQHandler, // 26
    IWDG_IRQHandler, // 27
    SAES_IRQHandler, // 28
    GPDMA1_Channel0_IRQHandler, // 29
    GPDMA1_Channel1_IRQHandler, // 30
    GPDMA1_Channel2_IRQHandler, // 31
    GPDMA1_Channel3_IRQHandler, // 32
    GPDMA1_Channel4_IRQHandler, // 33
    GPDMA1_Channel5_IRQHandler, // 34
    GPDMA1_Channel6_IRQHandler, // 35
    GPDMA1_Channel7_IRQHandler, // 36
    ADC1_2_IRQHandler, // 37
    DAC1_IRQHandler, // 38
    FDCAN1_IT0_IRQHandler, // 39
    FDCAN1_IT1_IRQHandler, // 40
    TIM1_BRK_IRQHandler, // 41
    TIM1_UP_IRQHandler, // 42
    TIM1_TRG_COM_IRQHandler, // 43
    TIM1_CC_IRQHandler, // 44
    TIM2_IRQHandler, // 45
    TIM3_IRQHandler, // 46
    TIM4_IRQHandler, // 47
    TIM5_IRQHandler, // 48
    TIM6_IRQHandler, // 49
    TIM7_IRQHandler, // 50
    TIM8_BRK_IRQHandler, // 51
    TIM8_UP_IRQHandler, // 52
    TIM8_TRG_COM_IRQHandler, // 53
    TIM8_CC_IRQHandler, // 54
    I2C1_EV_IRQHandler, // 55
    I2C1_ER_IRQHandler, // 56
    I2C2_EV_IRQHandler, // 57
    I2C2_ER_IRQHandler, // 58
    SPI1_IRQHandler, // 59
    SPI2_IRQHandler, // 60
    USART1_IRQHandler, // 61
    USART2_IRQHandler, // 62
    USART3_IRQHandler, // 63
    UART4_IRQHandler, // 64
    UART5_IRQHandler, // 65
    LPUART1_IRQHandler, // 66
    LPTIM1_IRQHandler, // 67
    LPTIM2_IRQHandler, // 68
    TIM15_IRQHandler, // 69
    TIM16_IRQHandler, // 70
    TIM17_IRQHandler, // 71
    COMP_IRQHandler, // 72
    OTG_HS_IRQHandler, // 73
    CRS_IRQHandler, // 74
    FMC_IRQHandler, // 75
    OCTOSPI1_IRQHandler, // 76
    PWR_S3WU_IRQHandler, // 77
    SDMMC1_IRQHandler, // 78
    SDMMC2_IRQHandler, // 79
    GPDMA1_Channel8_IRQHandler, // 80
    GPDMA1_Channel9_IRQHandler, // 81
    GPDMA1_Channel10_IRQHandler, // 82
    GPDMA1_Channel11_IRQHandler, // 83
    GPDMA1_Channel12_IRQHandler, // 84
    GPDMA1_Channel13_IRQHandler, // 85
    GPDMA1_Channel14_IRQHandler, // 86
    GPDMA1_Channel15_IRQHandler, // 87
    I2C3_EV_IRQHandler, // 88
    I2C3_ER_IRQHandler, // 89
    SAI1_IRQHandler, // 90
    SAI2_IRQHandler, // 91
    TSC_IRQHandler, // 92
    AES_IRQHandler, // 93
    RNG_IRQHandler, // 94
    FPU_IRQHandler, // 95
    HASH_IRQHandler, // 96
    PKA_IRQHandler, // 97
    LPTIM3_IRQHandler, // 98
    SPI3_IRQHandler, // 99
    I2C4_ER_IRQHandler, // 100
    I2C4_EV_IRQHandler, // 101
    MDF1_FLT0_IRQHandler, // 102
    MDF1_FLT1_IRQHandler, // 103
    MDF1_FLT2_IRQHandler, // 104
    MDF1_FLT3_IRQHandler, // 105
    UCPD1_IRQHandler, // 106
    ICACHE_IRQHandler, // 107
    OTFDEC1_IRQHandler, // 108
    OTFDEC2_IRQHandler, // 109
    LPTIM4_IRQHandler, // 110
    DCACHE1_IRQHandler, // 111
    ADF1_IRQHandler, // 112
    ADC4_IRQHandler, // 113
    LPDMA1_Channel0_IRQHandler, // 114
    LPDMA1_Channel1_IRQHandler, // 115
    LPDMA1_Channel2_IRQHandler, // 116
    LPDMA1_Channel3_IRQHandler, // 117
    DMA2D_IRQHandler, // 118
    DCMI_PSSI_IRQHandler, // 119
    OCTOSPI2_IRQHandler, // 120
    MDF1_FLT4_IRQHandler, // 121
    MDF1_FLT5_IRQHandler, // 122
    CORDIC_IRQHandler, // 123
    FMAC_IRQHandler, // 124
    LSECSSD_IRQHandler, // 125
    USART6_IRQHandler, // 126
    I2C5_ER_IRQHandler, // 127
    I2C5_EV_IRQHandler, // 128
    I2C6_ER_IRQHandler, // 129
    I2C6_EV_IRQHandler, // 130
    HSPI1_IRQHandler, // 131
    GPU2D_IRQHandler, // 132
    GPU2D_ER_IRQHandler, // 133
    GFXMMU_IRQHandler, // 134
    LTDC_IRQHandler, // 135
    LTDC_ER_IRQHandler, // 136
    DSI_IRQHandler, // 137
    DCACHE2_IRQHandler, // 138
};
