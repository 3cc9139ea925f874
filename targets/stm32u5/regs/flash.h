#pragma once
// Embedded flash controller (FLASH), non-secure register set.
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 ACR;        // 0x00
    Reg32 RESERVED0;  // 0x04
    Reg32 NSKEYR;     // 0x08
    Reg32 SECKEYR;    // 0x0C
    Reg32 OPTKEYR;    // 0x10
    Reg32 RESERVED1;  // 0x14
    Reg32 PDKEY1R;    // 0x18
    Reg32 PDKEY2R;    // 0x1C
    Reg32 NSSR;       // 0x20
    Reg32 SECSR;      // 0x24
    Reg32 NSCR;       // 0x28
    Reg32 SECCR;      // 0x2C
    Reg32 ECCR;       // 0x30
    Reg32 OPSR;       // 0x34
    Reg32 RESERVED2[2];
    Reg32 OPTR;       // 0x40
    Reg32 NSBOOTADD0R;
    Reg32 NSBOOTADD1R;
    Reg32 SECBOOTADD0R;
    Reg32 SECWM1R1;   // 0x50
    Reg32 SECWM1R2;
    Reg32 WRP1AR;     // 0x58
    Reg32 WRP1BR;
    Reg32 SECWM2R1;   // 0x60
    Reg32 SECWM2R2;
    Reg32 WRP2AR;     // 0x68
    Reg32 WRP2BR;
} FLASH_TypeDef;

#define FLASH TAVO_PERIPH(FLASH_TypeDef, TAVO_FLASH_R_BASE)

#define FLASH_ACR_LATENCY_Pos 0U
#define FLASH_ACR_LATENCY (0xFU << FLASH_ACR_LATENCY_Pos)
#define FLASH_ACR_PRFTEN (1U << 8)

#define FLASH_KEY1 0x45670123U
#define FLASH_KEY2 0xCDEF89ABU
#define FLASH_OPTKEY1 0x08192A3BU
#define FLASH_OPTKEY2 0x4C5D6E7FU

#define FLASH_NSSR_EOP (1U << 0)
#define FLASH_NSSR_OPERR (1U << 1)
#define FLASH_NSSR_PROGERR (1U << 3)
#define FLASH_NSSR_WRPERR (1U << 4)
#define FLASH_NSSR_PGAERR (1U << 5)
#define FLASH_NSSR_SIZERR (1U << 6)
#define FLASH_NSSR_PGSERR (1U << 7)
#define FLASH_NSSR_OPTWERR (1U << 13)
#define FLASH_NSSR_BSY (1U << 16)
#define FLASH_NSSR_WDW (1U << 17)
#define FLASH_NSSR_ERRORS 0xFAU // OPERR, PROGERR, WRPERR, PGAERR, SIZERR, PGSERR

#define FLASH_NSCR_PG (1U << 0)
#define FLASH_NSCR_PER (1U << 1)
#define FLASH_NSCR_MER1 (1U << 2)
#define FLASH_NSCR_PNB_Pos 3U
#define FLASH_NSCR_PNB (0xFFU << FLASH_NSCR_PNB_Pos)
#define FLASH_NSCR_BKER (1U << 11)
#define FLASH_NSCR_BWR (1U << 14)
#define FLASH_NSCR_MER2 (1U << 15)
#define FLASH_NSCR_STRT (1U << 16)
#define FLASH_NSCR_OPTSTRT (1U << 17)
#define FLASH_NSCR_EOPIE (1U << 24)
#define FLASH_NSCR_ERRIE (1U << 25)
#define FLASH_NSCR_OBL_LAUNCH (1U << 27)
#define FLASH_NSCR_OPTLOCK (1U << 30)
#define FLASH_NSCR_LOCK (1U << 31)

#define FLASH_OPTR_PA15_PUPEN (1U << 28)

// WRPxyR: start page in bits 0-7, end page in bits 16-23, UNLOCK bit 31.
#define FLASH_WRPR_PSTRT_Pos 0U
#define FLASH_WRPR_PEND_Pos 16U
