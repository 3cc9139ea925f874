#pragma once
// Real-time clock (RTC) and tamper/backup registers (TAMP).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 TR;       // 0x00: BCD time
    Reg32 DR;       // 0x04: BCD date
    Reg32 SSR;      // 0x08
    Reg32 ICSR;     // 0x0C
    Reg32 PRER;     // 0x10
    Reg32 WUTR;     // 0x14
    Reg32 CR;       // 0x18
    Reg32 PRIVCFGR; // 0x1C
    Reg32 SECCFGR;  // 0x20
    Reg32 WPR;      // 0x24
    Reg32 CALR;     // 0x28
    Reg32 SHIFTR;   // 0x2C
    Reg32 TSTR;     // 0x30
    Reg32 TSDR;     // 0x34
    Reg32 TSSSR;    // 0x38
    Reg32 RESERVED0;
    Reg32 ALRMAR;   // 0x40
    Reg32 ALRMASSR; // 0x44
    Reg32 ALRMBR;   // 0x48
    Reg32 ALRMBSSR; // 0x4C
    Reg32 SR;       // 0x50
    Reg32 MISR;     // 0x54
    Reg32 SMISR;    // 0x58
    Reg32 SCR;      // 0x5C
} RTC_TypeDef;

typedef struct {
    Reg32 CR1;      // 0x00
    Reg32 CR2;      // 0x04
    Reg32 CR3;      // 0x08
    Reg32 FLTCR;    // 0x0C
    Reg32 ATCR1;    // 0x10
    Reg32 ATSEEDR;  // 0x14
    Reg32 ATOR;     // 0x18
    Reg32 ATCR2;    // 0x1C
    Reg32 SECCFGR;  // 0x20
    Reg32 PRIVCFGR; // 0x24
    Reg32 RESERVED0;
    Reg32 IER;      // 0x2C
    Reg32 SR;       // 0x30
    Reg32 MISR;     // 0x34
    Reg32 SMISR;    // 0x38
    Reg32 SCR;      // 0x3C
    Reg32 COUNTR;   // 0x40
    Reg32 RESERVED1[4];
    Reg32 ERCFGR;   // 0x54
    Reg32 RESERVED2[42];
    Reg32 BKPR[32]; // 0x100
} TAMP_TypeDef;

#define RTC TAVO_PERIPH(RTC_TypeDef, TAVO_RTC_BASE)
#define TAMP TAVO_PERIPH(TAMP_TypeDef, TAVO_TAMP_BASE)

// Internal tamper 3 is the 32 kHz crystal's clock-security event.
#define TAMP_CR1_ITAMP3E (1U << 18)
#define TAMP_CR3_ITAMP3NOER (1U << 2)
#define TAMP_IER_ITAMP3IE (1U << 18)
#define TAMP_SR_ITAMP3F (1U << 18)
#define TAMP_SCR_CITAMP3F (1U << 18)

#define RTC_WPR_KEY1 0xCAU
#define RTC_WPR_KEY2 0x53U
#define RTC_WPR_LOCK 0xFFU
#define RTC_ICSR_INITS (1U << 4)
#define RTC_ICSR_RSF (1U << 5)
#define RTC_ICSR_INITF (1U << 6)
#define RTC_ICSR_INIT (1U << 7)
#define RTC_PRER_PREDIV_S_Pos 0U
#define RTC_PRER_PREDIV_A_Pos 16U
#define RTC_CR_FMT (1U << 6)
#define RTC_CR_ALRAE (1U << 8)
#define RTC_CR_ALRBE (1U << 9)
#define RTC_CR_ALRAIE (1U << 12)
#define RTC_CR_ALRBIE (1U << 13)
// TR: SU 0-3, ST 4-6, MNU 8-11, MNT 12-14, HU 16-19, HT 20-21, PM 22.
// DR: DU 0-3, DT 4-5, MU 8-11, MT 12, WDU 13-15, YU 16-19, YT 20-23.
#define RTC_DR_WDU_Pos 13U
