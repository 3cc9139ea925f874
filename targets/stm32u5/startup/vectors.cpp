// The vector table: the initial stack pointer, then every core exception and every STM32U5 device
// interrupt line in order, each under its vendor name. Lines the image has no handler for go to
// Default_Handler, which crashes with the exception named in the report; giving a line a handler
// means naming it here.
#include "tavo/core/check.h"

#include <stdint.h>

extern "C" {
extern uint32_t _estack[];
void Reset_Handler(void);
void Default_Handler(void);
void BusFault_Handler(void);
void DMA2D_IRQHandler(void);
void DebugMon_Handler(void);
void FPU_IRQHandler(void);
void GPDMA1_Channel0_IRQHandler(void);
void GPDMA1_Channel10_IRQHandler(void);
void GPDMA1_Channel11_IRQHandler(void);
void GPDMA1_Channel12_IRQHandler(void);
void GPDMA1_Channel13_IRQHandler(void);
void GPDMA1_Channel14_IRQHandler(void);
void GPDMA1_Channel15_IRQHandler(void);
void GPDMA1_Channel1_IRQHandler(void);
void GPDMA1_Channel2_IRQHandler(void);
void GPDMA1_Channel3_IRQHandler(void);
void GPDMA1_Channel4_IRQHandler(void);
void GPDMA1_Channel5_IRQHandler(void);
void GPDMA1_Channel6_IRQHandler(void);
void GPDMA1_Channel7_IRQHandler(void);
void GPDMA1_Channel8_IRQHandler(void);
void GPDMA1_Channel9_IRQHandler(void);
void HardFault_Handler(void);
void LPDMA1_Channel0_IRQHandler(void);
void LPDMA1_Channel1_IRQHandler(void);
void LPDMA1_Channel2_IRQHandler(void);
void LPDMA1_Channel3_IRQHandler(void);
void LPTIM1_IRQHandler(void);
void LPTIM2_IRQHandler(void);
void LPTIM3_IRQHandler(void);
void LPTIM4_IRQHandler(void);
void LPUART1_IRQHandler(void);
void MemManage_Handler(void);
void NMI_Handler(void);
void OTG_HS_IRQHandler(void);
void RCC_IRQHandler(void);
void SDMMC1_IRQHandler(void);
void SysTick_Handler(void);
void TAMP_IRQHandler(void);
void UART4_IRQHandler(void);
void UART5_IRQHandler(void);
void UCPD1_IRQHandler(void);
void USART1_IRQHandler(void);
void USART2_IRQHandler(void);
void USART3_IRQHandler(void);
void USART6_IRQHandler(void);
void UsageFault_Handler(void);
void vPortSVCHandler(void);
void xPortPendSVHandler(void);
}

// A line without a handler: the report names it ("[ISR name]").
extern "C" void Default_Handler(void) { tavo_crash(nullptr); }

using Vector = void (*)(void);

// Placed at the start of RAM by the linker script; SystemInit points VTOR here.
extern "C" __attribute__((section(".isr_vector"), used)) const Vector g_pfnVectors[16 + 139] = {
    reinterpret_cast<Vector>(_estack),
    Reset_Handler,
    NMI_Handler, // 2 NMI
    HardFault_Handler, // 3 HardFault
    MemManage_Handler, // 4 MemManage
    BusFault_Handler, // 5 BusFault
    UsageFault_Handler, // 6 UsageFault
    Default_Handler, // 7 SecureFault
    nullptr, // 8 reserved
    nullptr, // 9 reserved
    nullptr, // 10 reserved
    vPortSVCHandler, // 11 SVC
    DebugMon_Handler, // 12 DebugMon
    nullptr, // 13 reserved
    xPortPendSVHandler, // 14 PendSV
    SysTick_Handler, // 15 SysTick
    Default_Handler, // 0 WWDG
    Default_Handler, // 1 PVD_PVM
    Default_Handler, // 2 RTC
    Default_Handler, // 3 RTC_S
    TAMP_IRQHandler, // 4 TAMP
    Default_Handler, // 5 RAMCFG
    Default_Handler, // 6 FLASH
    Default_Handler, // 7 FLASH_S
    Default_Handler, // 8 GTZC
    RCC_IRQHandler, // 9 RCC
    Default_Handler, // 10 RCC_S
    Default_Handler, // 11 EXTI0
    Default_Handler, // 12 EXTI1
    Default_Handler, // 13 EXTI2
    Default_Handler, // 14 EXTI3
    Default_Handler, // 15 EXTI4
    Default_Handler, // 16 EXTI5
    Default_Handler, // 17 EXTI6
    Default_Handler, // 18 EXTI7
    Default_Handler, // 19 EXTI8
    Default_Handler, // 20 EXTI9
    Default_Handler, // 21 EXTI10
    Default_Handler, // 22 EXTI11
    Default_Handler, // 23 EXTI12
    Default_Handler, // 24 EXTI13
    Default_Handler, // 25 EXTI14
    Default_Handler, // 26 EXTI15
    Default_Handler, // 27 IWDG
    Default_Handler, // 28 SAES
    GPDMA1_Channel0_IRQHandler, // 29 GPDMA1_Channel0
    GPDMA1_Channel1_IRQHandler, // 30 GPDMA1_Channel1
    GPDMA1_Channel2_IRQHandler, // 31 GPDMA1_Channel2
    GPDMA1_Channel3_IRQHandler, // 32 GPDMA1_Channel3
    GPDMA1_Channel4_IRQHandler, // 33 GPDMA1_Channel4
    GPDMA1_Channel5_IRQHandler, // 34 GPDMA1_Channel5
    GPDMA1_Channel6_IRQHandler, // 35 GPDMA1_Channel6
    GPDMA1_Channel7_IRQHandler, // 36 GPDMA1_Channel7
    Default_Handler, // 37 ADC1_2
    Default_Handler, // 38 DAC1
    Default_Handler, // 39 FDCAN1_IT0
    Default_Handler, // 40 FDCAN1_IT1
    Default_Handler, // 41 TIM1_BRK
    Default_Handler, // 42 TIM1_UP
    Default_Handler, // 43 TIM1_TRG_COM
    Default_Handler, // 44 TIM1_CC
    Default_Handler, // 45 TIM2
    Default_Handler, // 46 TIM3
    Default_Handler, // 47 TIM4
    Default_Handler, // 48 TIM5
    Default_Handler, // 49 TIM6
    Default_Handler, // 50 TIM7
    Default_Handler, // 51 TIM8_BRK
    Default_Handler, // 52 TIM8_UP
    Default_Handler, // 53 TIM8_TRG_COM
    Default_Handler, // 54 TIM8_CC
    Default_Handler, // 55 I2C1_EV
    Default_Handler, // 56 I2C1_ER
    Default_Handler, // 57 I2C2_EV
    Default_Handler, // 58 I2C2_ER
    Default_Handler, // 59 SPI1
    Default_Handler, // 60 SPI2
    USART1_IRQHandler, // 61 USART1
    USART2_IRQHandler, // 62 USART2
    USART3_IRQHandler, // 63 USART3
    UART4_IRQHandler, // 64 UART4
    UART5_IRQHandler, // 65 UART5
    LPUART1_IRQHandler, // 66 LPUART1
    LPTIM1_IRQHandler, // 67 LPTIM1
    LPTIM2_IRQHandler, // 68 LPTIM2
    Default_Handler, // 69 TIM15
    Default_Handler, // 70 TIM16
    Default_Handler, // 71 TIM17
    Default_Handler, // 72 COMP
    OTG_HS_IRQHandler, // 73 OTG_HS
    Default_Handler, // 74 CRS
    Default_Handler, // 75 FMC
    Default_Handler, // 76 OCTOSPI1
    Default_Handler, // 77 PWR_S3WU
    SDMMC1_IRQHandler, // 78 SDMMC1
    Default_Handler, // 79 SDMMC2
    GPDMA1_Channel8_IRQHandler, // 80 GPDMA1_Channel8
    GPDMA1_Channel9_IRQHandler, // 81 GPDMA1_Channel9
    GPDMA1_Channel10_IRQHandler, // 82 GPDMA1_Channel10
    GPDMA1_Channel11_IRQHandler, // 83 GPDMA1_Channel11
    GPDMA1_Channel12_IRQHandler, // 84 GPDMA1_Channel12
    GPDMA1_Channel13_IRQHandler, // 85 GPDMA1_Channel13
    GPDMA1_Channel14_IRQHandler, // 86 GPDMA1_Channel14
    GPDMA1_Channel15_IRQHandler, // 87 GPDMA1_Channel15
    Default_Handler, // 88 I2C3_EV
    Default_Handler, // 89 I2C3_ER
    Default_Handler, // 90 SAI1
    Default_Handler, // 91 SAI2
    Default_Handler, // 92 TSC
    Default_Handler, // 93 AES
    Default_Handler, // 94 RNG
    FPU_IRQHandler, // 95 FPU
    Default_Handler, // 96 HASH
    Default_Handler, // 97 PKA
    LPTIM3_IRQHandler, // 98 LPTIM3
    Default_Handler, // 99 SPI3
    Default_Handler, // 100 I2C4_ER
    Default_Handler, // 101 I2C4_EV
    Default_Handler, // 102 MDF1_FLT0
    Default_Handler, // 103 MDF1_FLT1
    Default_Handler, // 104 MDF1_FLT2
    Default_Handler, // 105 MDF1_FLT3
    UCPD1_IRQHandler, // 106 UCPD1
    Default_Handler, // 107 ICACHE
    Default_Handler, // 108 OTFDEC1
    Default_Handler, // 109 OTFDEC2
    LPTIM4_IRQHandler, // 110 LPTIM4
    Default_Handler, // 111 DCACHE1
    Default_Handler, // 112 ADF1
    Default_Handler, // 113 ADC4
    LPDMA1_Channel0_IRQHandler, // 114 LPDMA1_Channel0
    LPDMA1_Channel1_IRQHandler, // 115 LPDMA1_Channel1
    LPDMA1_Channel2_IRQHandler, // 116 LPDMA1_Channel2
    LPDMA1_Channel3_IRQHandler, // 117 LPDMA1_Channel3
    DMA2D_IRQHandler, // 118 DMA2D
    Default_Handler, // 119 DCMI_PSSI
    Default_Handler, // 120 OCTOSPI2
    Default_Handler, // 121 MDF1_FLT4
    Default_Handler, // 122 MDF1_FLT5
    Default_Handler, // 123 CORDIC
    Default_Handler, // 124 FMAC
    Default_Handler, // 125 LSECSSD
    USART6_IRQHandler, // 126 USART6
    Default_Handler, // 127 I2C5_ER
    Default_Handler, // 128 I2C5_EV
    Default_Handler, // 129 I2C6_ER
    Default_Handler, // 130 I2C6_EV
    Default_Handler, // 131 HSPI1
    Default_Handler, // 132 GPU2D
    Default_Handler, // 133 GPU2D_ER
    Default_Handler, // 134 GFXMMU
    Default_Handler, // 135 LTDC
    Default_Handler, // 136 LTDC_ER
    Default_Handler, // 137 DSI
    Default_Handler, // 138 DCACHE2
};
