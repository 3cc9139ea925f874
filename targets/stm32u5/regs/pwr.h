#pragma once
// Power control (PWR).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CR1;      // 0x00
    Reg32 CR2;      // 0x04
    Reg32 CR3;      // 0x08
    Reg32 VOSR;     // 0x0C
    Reg32 SVMCR;    // 0x10
    Reg32 WUCR1;    // 0x14
    Reg32 WUCR2;    // 0x18
    Reg32 WUCR3;    // 0x1C
    Reg32 BDCR1;    // 0x20
    Reg32 BDCR2;    // 0x24
    Reg32 DBPR;     // 0x28
    Reg32 UCPDR;    // 0x2C
    Reg32 SECCFGR;  // 0x30
    Reg32 PRIVCFGR; // 0x34
    Reg32 SR;       // 0x38
    Reg32 SVMSR;    // 0x3C
    Reg32 BDSR;     // 0x40
} PWR_TypeDef;

#define PWR TAVO_PERIPH(PWR_TypeDef, TAVO_PWR_BASE)

#define PWR_VOSR_BOOSTRDY (1U << 14)
#define PWR_VOSR_VOSRDY (1U << 15)
#define PWR_VOSR_VOS_Pos 16U
#define PWR_VOSR_VOS (3U << PWR_VOSR_VOS_Pos)
#define PWR_VOSR_VOS_RANGE1 (3U << PWR_VOSR_VOS_Pos)
#define PWR_VOSR_BOOSTEN (1U << 18)
#define PWR_VOSR_USBPWREN (1U << 19)
#define PWR_VOSR_USBBOOSTEN (1U << 20)
#define PWR_SVMCR_USV (1U << 28)
#define PWR_DBPR_DBP (1U << 0)
#define PWR_UCPDR_UCPD_DBDIS (1U << 0)
#define PWR_BDCR1_BREN (1U << 0)
