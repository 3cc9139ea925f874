#pragma once
// Reset and clock control (RCC).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CR;         // 0x00
    Reg32 RESERVED0;  // 0x04
    Reg32 ICSCR1;     // 0x08
    Reg32 ICSCR2;     // 0x0C
    Reg32 ICSCR3;     // 0x10
    Reg32 CRRCR;      // 0x14
    Reg32 RESERVED8;  // 0x18
    Reg32 CFGR1;      // 0x1C
    Reg32 CFGR2;      // 0x20
    Reg32 CFGR3;      // 0x24
    Reg32 PLL1CFGR;   // 0x28
    Reg32 PLL2CFGR;   // 0x2C
    Reg32 PLL3CFGR;   // 0x30
    Reg32 PLL1DIVR;   // 0x34
    Reg32 PLL1FRACR;  // 0x38
    Reg32 PLL2DIVR;   // 0x3C
    Reg32 PLL2FRACR;  // 0x40
    Reg32 PLL3DIVR;   // 0x44
    Reg32 PLL3FRACR;  // 0x48
    Reg32 RESERVED1;
    Reg32 CIER;       // 0x50
    Reg32 CIFR;       // 0x54
    Reg32 CICR;       // 0x58
    Reg32 RESERVED2;
    Reg32 AHB1RSTR;   // 0x60
    Reg32 AHB2RSTR1;  // 0x64
    Reg32 AHB2RSTR2;  // 0x68
    Reg32 AHB3RSTR;   // 0x6C
    Reg32 RESERVED3;
    Reg32 APB1RSTR1;  // 0x74
    Reg32 APB1RSTR2;  // 0x78
    Reg32 APB2RSTR;   // 0x7C
    Reg32 APB3RSTR;   // 0x80
    Reg32 RESERVED4;
    Reg32 AHB1ENR;    // 0x88
    Reg32 AHB2ENR1;   // 0x8C
    Reg32 AHB2ENR2;   // 0x90
    Reg32 AHB3ENR;    // 0x94
    Reg32 RESERVED5;
    Reg32 APB1ENR1;   // 0x9C
    Reg32 APB1ENR2;   // 0xA0
    Reg32 APB2ENR;    // 0xA4
    Reg32 APB3ENR;    // 0xA8
    Reg32 RESERVED6[13];
    Reg32 CCIPR1;     // 0xE0
    Reg32 CCIPR2;     // 0xE4
    Reg32 CCIPR3;     // 0xE8
    Reg32 RESERVED7;
    Reg32 BDCR;       // 0xF0
    Reg32 CSR;        // 0xF4
} RCC_TypeDef;

static_assert(offsetof(RCC_TypeDef, ICSCR1) == 0x08 && offsetof(RCC_TypeDef, CRRCR) == 0x14 &&
                  offsetof(RCC_TypeDef, CFGR1) == 0x1C && offsetof(RCC_TypeDef, BDCR) == 0xF0,
              "RCC register offsets");

#define RCC TAVO_PERIPH(RCC_TypeDef, TAVO_RCC_BASE)

#define RCC_CR_MSISON (1U << 0)
#define RCC_CR_MSISRDY (1U << 2)
#define RCC_CR_HSION (1U << 8)
#define RCC_CR_HSIRDY (1U << 10)
#define RCC_CR_HSI48ON (1U << 12)
#define RCC_CR_HSI48RDY (1U << 13)
#define RCC_CR_HSEON (1U << 16)
#define RCC_CR_HSERDY (1U << 17)
#define RCC_CR_HSEBYP (1U << 18)
#define RCC_CR_CSSON (1U << 19)
#define RCC_CR_PLL1ON (1U << 24)
#define RCC_CR_PLL1RDY (1U << 25)
#define RCC_CR_PLL2ON (1U << 26)
#define RCC_CR_PLL2RDY (1U << 27)
#define RCC_CR_PLL3ON (1U << 28)
#define RCC_CR_PLL3RDY (1U << 29)

#define RCC_CFGR1_SW_Pos 0U
#define RCC_CFGR1_SW (3U << RCC_CFGR1_SW_Pos)
#define RCC_CFGR1_SWS_Pos 2U
#define RCC_CFGR1_SWS (3U << RCC_CFGR1_SWS_Pos)
#define RCC_CFGR1_SW_MSIS 0U
#define RCC_CFGR1_SW_HSI16 1U
#define RCC_CFGR1_SW_HSE 2U
#define RCC_CFGR1_SW_PLL1 3U

// PLLxCFGR: PLLSRC 0-1 (1 MSIS, 2 HSI16, 3 HSE), PLLRGE 2-3, PLLM 8-11 (M-1), PLL1MBOOST 12-15, PLLxPEN 16,
// PLLxQEN 17, PLLxREN 18.
#define RCC_PLLCFGR_PLLSRC_Pos 0U
#define RCC_PLLCFGR_PLLSRC (3U << RCC_PLLCFGR_PLLSRC_Pos)
#define RCC_PLLCFGR_PLLSRC_HSE 3U
#define RCC_PLLCFGR_PLLRGE_Pos 2U
#define RCC_PLLCFGR_PLLM_Pos 8U
#define RCC_PLLCFGR_PLLMBOOST_Pos 12U // PLL1 only: the EPOD booster's clock prescaler
#define RCC_PLLCFGR_PLLM (0xFU << RCC_PLLCFGR_PLLM_Pos)
#define RCC_PLLCFGR_PLLPEN (1U << 16)
#define RCC_PLLCFGR_PLLQEN (1U << 17)
#define RCC_PLLCFGR_PLLREN (1U << 18)
// PLLxDIVR: PLLN 0-8 (N-1), PLLP 9-15 (P-1), PLLQ 16-22, PLLR 24-30.
#define RCC_PLLDIVR_PLLN_Pos 0U
#define RCC_PLLDIVR_PLLN (0x1FFU << RCC_PLLDIVR_PLLN_Pos)
#define RCC_PLLDIVR_PLLP_Pos 9U
#define RCC_PLLDIVR_PLLP (0x7FU << RCC_PLLDIVR_PLLP_Pos)
#define RCC_PLLDIVR_PLLQ_Pos 16U
#define RCC_PLLDIVR_PLLQ (0x7FU << RCC_PLLDIVR_PLLQ_Pos)
#define RCC_PLLDIVR_PLLR_Pos 24U
#define RCC_PLLDIVR_PLLR (0x7FU << RCC_PLLDIVR_PLLR_Pos)

#define RCC_CIFR_HSECSSF (1U << 10)
#define RCC_CICR_HSECSSC (1U << 10)

#define RCC_AHB1ENR_GPDMA1EN (1U << 0)
#define RCC_AHB1ENR_BKPSRAMEN (1U << 28)
#define RCC_AHB2ENR1_GPIOAEN (1U << 0)
#define RCC_AHB2ENR1_RNGEN (1U << 18)
#define RCC_AHB3ENR_PWREN (1U << 2)
#define RCC_APB1ENR1_I2C1EN (1U << 21)
#define RCC_APB2ENR_SPI1EN (1U << 12)
#define RCC_APB2ENR_SAI1EN (1U << 21)
#define RCC_APB3ENR_SYSCFGEN (1U << 1)
#define RCC_APB3ENR_RTCAPBEN (1U << 21)

// CCIPR1: USART1SEL 0-1, USART2SEL 2-3, USART3SEL 4-5, UART4SEL 6-7, UART5SEL 8-9, I2C1SEL 10-11,
// ICLKSEL 26-27 (48 MHz clock: 0 HSI48); CCIPR2: SAI1SEL 5-7 (0 PLL2P), RNGSEL 12-13 (0 HSI48),
// USART6SEL 16-17; CCIPR3: SPI1? (n/a), LPUART1SEL 0-2. Kernel clock value 1 selects SYSCLK for the U(S)ARTs
// and PCLK for I2C (0).
#define RCC_CCIPR_SEL_SYSCLK 1U
#define RCC_CCIPR1_USART1SEL_Pos 0U
#define RCC_CCIPR1_USART2SEL_Pos 2U
#define RCC_CCIPR1_USART3SEL_Pos 4U
#define RCC_CCIPR1_UART4SEL_Pos 6U
#define RCC_CCIPR1_UART5SEL_Pos 8U
#define RCC_CCIPR1_I2C1SEL_Pos 10U
#define RCC_CCIPR1_SPI1SEL_Pos 20U // 0 PCLK2, 1 SYSCLK, 2 HSI16, 3 MSIK
#define RCC_CCIPR1_SPI1SEL_HSI16 2U
#define RCC_CCIPR1_ICLKSEL_Pos 26U
#define RCC_CCIPR2_SAI1SEL_Pos 5U
#define RCC_CCIPR2_RNGSEL_Pos 12U
#define RCC_CCIPR2_USART6SEL_Pos 16U

#define RCC_BDCR_LSEON (1U << 0)
#define RCC_BDCR_LSERDY (1U << 1)
#define RCC_BDCR_LSEBYP (1U << 2)
#define RCC_BDCR_LSECSSON (1U << 5)
#define RCC_BDCR_LSECSSD (1U << 6)
#define RCC_BDCR_LSESYSEN (1U << 7)
#define RCC_BDCR_RTCSEL_Pos 8U
#define RCC_BDCR_RTCSEL (3U << RCC_BDCR_RTCSEL_Pos)
#define RCC_BDCR_RTCSEL_LSE (1U << RCC_BDCR_RTCSEL_Pos)
#define RCC_BDCR_LSESYSRDY (1U << 11)
#define RCC_BDCR_RTCEN (1U << 15)
#define RCC_BDCR_BDRST (1U << 16)

#define RCC_CSR_SFTRSTF (1U << 28)
#define RCC_CSR_PINRSTF (1U << 26)
#define RCC_CSR_BORRSTF (1U << 27)
