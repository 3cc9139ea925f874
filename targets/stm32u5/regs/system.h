#pragma once
// System configuration (SYSCFG), instruction cache (ICACHE), debug MCU (DBGMCU) and SAI1.
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 SECCFGR;  // 0x00
    Reg32 CFGR1;    // 0x04
    Reg32 FPUIMR;   // 0x08: floating-point interrupt mask, IOC 0, DZC 1, UFC 2, OFC 3, IDC 4, IXC 5
    Reg32 CNSLCKR;  // 0x0C
    Reg32 CSLCKR;   // 0x10
    Reg32 CFGR2;    // 0x14
    Reg32 MESR;     // 0x18
    Reg32 CCCSR;    // 0x1C
    Reg32 CCVR;     // 0x20
    Reg32 CCCR;     // 0x24
    Reg32 RESERVED0;
    Reg32 RSSCMDR;  // 0x2C
    Reg32 RESERVED1[17];
    Reg32 OTGHSPHYCR;     // 0x74
    Reg32 RESERVED2;
    Reg32 OTGHSPHYTUNER2; // 0x7C
} SYSCFG_TypeDef;
#define SYSCFG TAVO_PERIPH(SYSCFG_TypeDef, TAVO_SYSCFG_BASE)
#define SYSCFG_FPUIMR_ALL (0x3FU)
#define SYSCFG_OTGHSPHYCR_EN (1U << 0)
#define SYSCFG_OTGHSPHYCR_CLKSEL_Pos 2U

typedef struct {
    Reg32 CR;   // 0x00
    Reg32 SR;   // 0x04
    Reg32 IER;  // 0x08
    Reg32 FCR;  // 0x0C
} ICACHE_TypeDef;
#define ICACHE TAVO_PERIPH(ICACHE_TypeDef, TAVO_ICACHE_BASE)
#define ICACHE_CR_EN (1U << 0)
#define ICACHE_CR_CACHEINV (1U << 1)
#define ICACHE_CR_WAYSEL (1U << 2) // 0: direct mapped, 1: 2-way
#define ICACHE_SR_BUSYF (1U << 0)

typedef struct {
    Reg32 IDCODE;   // 0x00
    Reg32 CR;       // 0x04
} DBGMCU_TypeDef;
#define DBGMCU TAVO_PERIPH(DBGMCU_TypeDef, TAVO_DBGMCU_BASE)
#define DBGMCU_CR_DBG_STOP (1U << 1)
#define DBGMCU_CR_DBG_STANDBY (1U << 2)

typedef struct {
    Reg32 CR1;   // +0x00
    Reg32 CR2;   // +0x04
    Reg32 FRCR;  // +0x08
    Reg32 SLOTR; // +0x0C
    Reg32 IMR;   // +0x10
    Reg32 SR;    // +0x14
    Reg32 CLRFR; // +0x18
    Reg32 DR;    // +0x1C
} SAI_Block_TypeDef;

typedef struct {
    Reg32 GCR;           // 0x00
    SAI_Block_TypeDef A; // 0x04
    SAI_Block_TypeDef B; // 0x24
    Reg32 PDMCR;         // 0x44
    Reg32 PDMDLY;        // 0x48
} SAI_TypeDef;
#define SAI1 TAVO_PERIPH(SAI_TypeDef, TAVO_SAI1_BASE)
#define SAI_xCR1_MODE_Pos 0U     // 0 master transmitter
#define SAI_xCR1_DS_Pos 5U       // 4: 16 bits
#define SAI_xCR1_CKSTR (1U << 9)
#define SAI_xCR1_DMAEN (1U << 17)
#define SAI_xCR1_SAIEN (1U << 16)
#define SAI_xCR1_MCKDIV_Pos 20U
#define SAI_xCR1_MCKDIV (0x3FU << SAI_xCR1_MCKDIV_Pos)
#define SAI_xCR1_MCKEN (1U << 27)
#define SAI_xCR2_FTH_Pos 0U
#define SAI_xCR2_FFLUSH (1U << 3)
#define SAI_xSLOTR_SLOTSZ_Pos 6U
#define SAI_xFRCR_FRL_Pos 0U
#define SAI_xFRCR_FSALL_Pos 8U
#define SAI_xFRCR_FSDEF (1U << 16)
#define SAI_xFRCR_FSOFF (1U << 18)
#define SAI_xSLOTR_NBSLOT_Pos 8U
#define SAI_xSLOTR_SLOTEN_Pos 16U
