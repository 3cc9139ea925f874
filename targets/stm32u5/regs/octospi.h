#pragma once
// Octo-SPI interface (OCTOSPI1) and its I/O manager: only the indirect-write path the front display
// streams through.
#include "regs/memory_map.h"
#include "regs/reg32.h"

#define TAVO_OCTOSPI1_BASE 0x420D1400U
#define TAVO_OCTOSPIM_BASE 0x420C4000U

typedef struct {
    Reg32 CR;       // 0x000
    Reg32 RESERVED0;
    Reg32 DCR1;     // 0x008
    Reg32 DCR2;     // 0x00C
    Reg32 DCR3;     // 0x010
    Reg32 DCR4;     // 0x014
    Reg32 RESERVED1[2];
    Reg32 SR;       // 0x020
    Reg32 FCR;      // 0x024
    Reg32 RESERVED2[6];
    Reg32 DLR;      // 0x040
    Reg32 RESERVED3;
    Reg32 AR;       // 0x048
    Reg32 RESERVED4;
    Reg32 DR;       // 0x050
    Reg32 RESERVED5[11];
    Reg32 PSMKR;    // 0x080
    Reg32 RESERVED6;
    Reg32 PSMAR;    // 0x088
    Reg32 RESERVED7;
    Reg32 PIR;      // 0x090
    Reg32 RESERVED8[27];
    Reg32 CCR;      // 0x100
    Reg32 RESERVED9;
    Reg32 TCR;      // 0x108
    Reg32 RESERVED10;
    Reg32 IR;       // 0x110
    Reg32 RESERVED11[3];
    Reg32 ABR;      // 0x120
    Reg32 RESERVED12[3];
    Reg32 LPTR;     // 0x130
    Reg32 RESERVED13[19];
    Reg32 WCCR;     // 0x180
    Reg32 RESERVED14;
    Reg32 WTCR;     // 0x188
    Reg32 RESERVED15;
    Reg32 WIR;      // 0x190
    Reg32 RESERVED16[3];
    Reg32 WABR;     // 0x1A0
} OCTOSPI_TypeDef;

typedef struct {
    Reg32 CR;       // 0x00
    Reg32 PCR[8];   // 0x04: port n at 0x04 + 4 (n - 1)
} OCTOSPIM_TypeDef;

#define OCTOSPI1 TAVO_PERIPH(OCTOSPI_TypeDef, TAVO_OCTOSPI1_BASE)
#define OCTOSPIM TAVO_PERIPH(OCTOSPIM_TypeDef, TAVO_OCTOSPIM_BASE)

#define OCTOSPI_CR_EN (1U << 0)
#define OCTOSPI_CR_ABORT (1U << 1)
#define OCTOSPI_CR_DMAEN (1U << 2)
#define OCTOSPI_CR_FTHRES_Pos 8U
#define OCTOSPI_CR_FMODE_Pos 28U
#define OCTOSPI_CR_FMODE_MASK (3U << OCTOSPI_CR_FMODE_Pos) // 0: indirect write
#define OCTOSPI_DCR1_CKMODE (1U << 0)
#define OCTOSPI_DCR1_CSHT_Pos 8U
#define OCTOSPI_DCR1_DEVSIZE_Pos 16U
#define OCTOSPI_DCR1_MTYP_Pos 24U
#define OCTOSPI_DCR2_PRESCALER_Pos 0U
#define OCTOSPI_SR_TEF (1U << 0)
#define OCTOSPI_SR_TCF (1U << 1)
#define OCTOSPI_SR_FTF (1U << 2)
#define OCTOSPI_SR_BUSY (1U << 5)
#define OCTOSPI_FCR_CTCF (1U << 1)
#define OCTOSPI_CCR_IMODE_Pos 0U
#define OCTOSPI_CCR_ADMODE_Pos 8U
#define OCTOSPI_CCR_ABMODE_Pos 16U
#define OCTOSPI_CCR_DMODE_Pos 24U
#define OCTOSPI_CCR_DMODE_MASK (7U << OCTOSPI_CCR_DMODE_Pos)
#define OCTOSPI_DMODE_TWO_LINES 2U
#define OCTOSPI_TCR_DCYC_Pos 0U
#define OCTOSPIM_PCR_CLKEN (1U << 0)
#define OCTOSPIM_PCR_IOLEN (1U << 16)

#define OCTOSPI1_IRQn 76
#define OCTOSPI1_GPDMA_REQ 40U

// GPDMA takes 32-bit bus addresses. In the simulator the front display's buffers live in host memory,
// so the address written is a window the panel model turns back into the buffer.
#if defined(VELMORA_TARGET_SIM)
#include "tavo_sim.h"
static inline uint32_t display_dma_address(const void* buffer) {
    return tavo_sim_display_dma_address ? tavo_sim_display_dma_address(buffer) : (uint32_t)(uintptr_t)buffer;
}
#else
static inline uint32_t display_dma_address(const void* buffer) { return (uint32_t)(uintptr_t)buffer; }
#endif
