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
#define SysTick_CTRL_ENABLE (1U << 0)
#define SysTick_CTRL_TICKINT (1U << 1)
#define SysTick_CTRL_CLKSOURCE (1U << 2)
#define SysTick_CTRL_COUNTFLAG (1U << 16)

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
#define SCB_AIRCR_VECTKEY (0x05FAU << 16)
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP (7U << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_AIRCR_SYSRESETREQ (1U << 2)
#define SCB_SHCSR_MEMFAULTENA (1U << 16)
#define SCB_SHCSR_BUSFAULTENA (1U << 17)
#define SCB_SHCSR_USGFAULTENA (1U << 18)
#define SCB_CPACR_CP10_CP11 (0xFU << 20)
#define SCB_ICSR_PENDSVSET (1U << 28)
// CFSR: MMFSR in bits 0-7, BFSR 8-15, UFSR 16-31.
#define SCB_CFSR_IACCVIOL (1U << 0)
#define SCB_CFSR_DACCVIOL (1U << 1)
#define SCB_CFSR_MUNSTKERR (1U << 3)
#define SCB_CFSR_MSTKERR (1U << 4)
#define SCB_CFSR_MLSPERR (1U << 5)
#define SCB_CFSR_MMARVALID (1U << 7)
#define SCB_CFSR_IBUSERR (1U << 8)
#define SCB_CFSR_PRECISERR (1U << 9)
#define SCB_CFSR_IMPRECISERR (1U << 10)
#define SCB_CFSR_UNSTKERR (1U << 11)
#define SCB_CFSR_STKERR (1U << 12)
#define SCB_CFSR_LSPERR (1U << 13)
#define SCB_CFSR_BFARVALID (1U << 15)
#define SCB_CFSR_UNDEFINSTR (1U << 16)
#define SCB_CFSR_INVSTATE (1U << 17)
#define SCB_CFSR_INVPC (1U << 18)
#define SCB_CFSR_NOCP (1U << 19)
#define SCB_CFSR_STKOF (1U << 20)
#define SCB_CFSR_UNALIGNED (1U << 24)
#define SCB_CFSR_DIVBYZERO (1U << 25)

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
#define MPU_CTRL_ENABLE (1U << 0)
#define MPU_CTRL_HFNMIENA (1U << 1)
#define MPU_CTRL_PRIVDEFENA (1U << 2)
#define MPU_RBAR_XN (1U << 0)
#define MPU_RBAR_AP_Pos 1U // 0 RW privileged, 1 RW any, 2 RO privileged, 3 RO any
#define MPU_RBAR_SH_Pos 3U
#define MPU_RLAR_EN (1U << 0)
#define MPU_RLAR_ATTRINDX_Pos 1U

typedef struct {
    Reg32 DHCSR; // 0x00
    Reg32 DCRSR; // 0x04
    Reg32 DCRDR; // 0x08
    Reg32 DEMCR; // 0x0C
} CoreDebug_Type;
#define CoreDebug TAVO_PERIPH(CoreDebug_Type, TAVO_DCB_BASE)
#define CoreDebug_DHCSR_C_DEBUGEN (1U << 0)
#define CoreDebug_DEMCR_MON_EN (1U << 16)
#define CoreDebug_DEMCR_TRCENA (1U << 24)

typedef struct {
    Reg32 CTRL;   // 0x00
    Reg32 CYCCNT; // 0x04
} DWT_Type;
#define DWT TAVO_PERIPH(DWT_Type, TAVO_DWT_BASE)
#define DWT_CTRL_CYCCNTENA (1U << 0)
