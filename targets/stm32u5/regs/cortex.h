#pragma once
// Cortex-M33 core peripherals: SysTick, NVIC, SCB, MPU, debug control block and DWT.
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CTRL;  // 0x00
    Reg32 LOAD;  // 0x04
    Reg32 VAL;   // 0x08
    Reg32 CALIB; // 0x0C
} SysTick_Type;
#define SysTick TAVO_PERIPH(SysTick_Type, TAVO_SYSTICK_BASE)
#define SysTick_CTRL_ENABLE (1UL << 0)
#define SysTick_CTRL_TICKINT (1UL << 1)
#define SysTick_CTRL_CLKSOURCE (1UL << 2)
#define SysTick_CTRL_COUNTFLAG (1UL << 16)

typedef struct {
    Reg32 ISER[16]; // 0x000
    Reg32 RESERVED0[16];
    Reg32 ICER[16]; // 0x080
    Reg32 RESERVED1[16];
    Reg32 ISPR[16]; // 0x100
    Reg32 RESERVED2[16];
    Reg32 ICPR[16]; // 0x180
    Reg32 RESERVED3[16];
    Reg32 IABR[16]; // 0x200
    Reg32 RESERVED4[16];
    Reg32 ITNS[16]; // 0x280
    Reg32 RESERVED5[16];
    Reg32 IPR[124]; // 0x300: one byte a line, priority in the upper four bits
} NVIC_Type;
#define NVIC TAVO_PERIPH(NVIC_Type, TAVO_NVIC_BASE)
#define TAVO_NVIC_PRIO_BITS 4U

typedef struct {
    Reg32 CPUID;   // 0x00
    Reg32 ICSR;    // 0x04
    Reg32 VTOR;    // 0x08
    Reg32 AIRCR;   // 0x0C
    Reg32 SCR;     // 0x10
    Reg32 CCR;     // 0x14
    Reg32 SHPR[3]; // 0x18: system handler priorities, exceptions 4-15, one byte each
    Reg32 SHCSR;   // 0x24
    Reg32 CFSR;    // 0x28
    Reg32 HFSR;    // 0x2C
    Reg32 DFSR;    // 0x30
    Reg32 MMFAR;   // 0x34
    Reg32 BFAR;    // 0x38
    Reg32 AFSR;    // 0x3C
    Reg32 RESERVED0[18];
    Reg32 CPACR;   // 0x88
    Reg32 NSACR;   // 0x8C
} SCB_Type;
#define SCB TAVO_PERIPH(SCB_Type, TAVO_SCB_BASE)
#define SCB_AIRCR_VECTKEY (0x05FAUL << 16)
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP (7UL << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_AIRCR_SYSRESETREQ (1UL << 2)
#define SCB_SHCSR_MEMFAULTENA (1UL << 16)
#define SCB_SHCSR_BUSFAULTENA (1UL << 17)
#define SCB_SHCSR_USGFAULTENA (1UL << 18)
#define SCB_CPACR_CP10_CP11 (0xFUL << 20)
#define SCB_ICSR_PENDSVSET (1UL << 28)
// CFSR: MMFSR in bits 0-7, BFSR 8-15, UFSR 16-31.
#define SCB_CFSR_IACCVIOL (1UL << 0)
#define SCB_CFSR_DACCVIOL (1UL << 1)
#define SCB_CFSR_MUNSTKERR (1UL << 3)
#define SCB_CFSR_MSTKERR (1UL << 4)
#define SCB_CFSR_MLSPERR (1UL << 5)
#define SCB_CFSR_MMARVALID (1UL << 7)
#define SCB_CFSR_IBUSERR (1UL << 8)
#define SCB_CFSR_PRECISERR (1UL << 9)
#define SCB_CFSR_IMPRECISERR (1UL << 10)
#define SCB_CFSR_UNSTKERR (1UL << 11)
#define SCB_CFSR_STKERR (1UL << 12)
#define SCB_CFSR_LSPERR (1UL << 13)
#define SCB_CFSR_BFARVALID (1UL << 15)
#define SCB_CFSR_UNDEFINSTR (1UL << 16)
#define SCB_CFSR_INVSTATE (1UL << 17)
#define SCB_CFSR_INVPC (1UL << 18)
#define SCB_CFSR_NOCP (1UL << 19)
#define SCB_CFSR_STKOF (1UL << 20)
#define SCB_CFSR_UNALIGNED (1UL << 24)
#define SCB_CFSR_DIVBYZERO (1UL << 25)

typedef struct {
    Reg32 TYPE;  // 0x00
    Reg32 CTRL;  // 0x04
    Reg32 RNR;   // 0x08
    Reg32 RBAR;  // 0x0C
    Reg32 RLAR;  // 0x10
    Reg32 RESERVED0[7];
    Reg32 MAIR0; // 0x30
    Reg32 MAIR1; // 0x34
} MPU_Type;
#define MPU TAVO_PERIPH(MPU_Type, TAVO_MPU_BASE)
#define MPU_CTRL_ENABLE (1UL << 0)
#define MPU_CTRL_HFNMIENA (1UL << 1)
#define MPU_CTRL_PRIVDEFENA (1UL << 2)
#define MPU_RBAR_XN (1UL << 0)
#define MPU_RBAR_AP_Pos 1U // 0 RW privileged, 1 RW any, 2 RO privileged, 3 RO any
#define MPU_RBAR_SH_Pos 3U
#define MPU_RLAR_EN (1UL << 0)
#define MPU_RLAR_ATTRINDX_Pos 1U

typedef struct {
    Reg32 DHCSR; // 0x00
    Reg32 DCRSR; // 0x04
    Reg32 DCRDR; // 0x08
    Reg32 DEMCR; // 0x0C
} CoreDebug_Type;
#define CoreDebug TAVO_PERIPH(CoreDebug_Type, TAVO_DCB_BASE)
#define CoreDebug_DHCSR_C_DEBUGEN (1UL << 0)
#define CoreDebug_DEMCR_MON_EN (1UL << 16)
#define CoreDebug_DEMCR_TRCENA (1UL << 24)

typedef struct {
    Reg32 CTRL;   // 0x00
    Reg32 CYCCNT; // 0x04
} DWT_Type;
#define DWT TAVO_PERIPH(DWT_Type, TAVO_DWT_BASE)
#define DWT_CTRL_CYCCNTENA (1UL << 0)
