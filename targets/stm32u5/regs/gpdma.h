/*
 * Register layout shared by GPDMA1 and LPDMA1: a common block of security, privilege, lock and
 * interrupt-status registers, followed by sixteen channel blocks reached as CH[n].
 */
#pragma once
// General-purpose DMA controller (GPDMA1): 16 channels.
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CLBAR;    // 0x00 (channel offset 0x50 + 0x80 x)
    Reg32 RESERVED0[2];
    Reg32 CFCR;     // 0x0C
    Reg32 CSR;      // 0x10
    Reg32 CCR;      // 0x14
    Reg32 RESERVED1[10];
    Reg32 CTR1;     // 0x40
    Reg32 CTR2;     // 0x44
    Reg32 CBR1;     // 0x48
    Reg32 CSAR;     // 0x4C
    Reg32 CDAR;     // 0x50
    Reg32 CTR3;     // 0x54
    Reg32 CBR2;     // 0x58
    Reg32 RESERVED2[8];
    Reg32 CLLR;     // 0x7C
} DMA_Channel_TypeDef;

typedef struct {
    Reg32 SECCFGR;   // 0x00
    Reg32 PRIVCFGR;  // 0x04
    Reg32 RCFGLOCKR; // 0x08
    Reg32 MISR;      // 0x0C
    Reg32 SMISR;     // 0x10
    Reg32 RESERVED0[15];
    // CH[n] lands at 0x50 + 0x80 n, matching the offset noted on CLBAR; the reserved words in
    // DMA_Channel_TypeDef keep each channel exactly 0x80 bytes.
    DMA_Channel_TypeDef CH[16]; // 0x50
} DMA_TypeDef;

#define GPDMA1 TAVO_PERIPH(DMA_TypeDef, TAVO_GPDMA1_BASE)
#define LPDMA1 TAVO_PERIPH(DMA_TypeDef, TAVO_LPDMA1_BASE)

#define DMA_CCR_EN (1U << 0)
#define DMA_CCR_RESET (1U << 1)
#define DMA_CCR_SUSP (1U << 2)
#define DMA_CCR_TCIE (1U << 8)
#define DMA_CCR_HTIE (1U << 9)
#define DMA_CCR_DTEIE (1U << 10)
#define DMA_CCR_ULEIE (1U << 11)
#define DMA_CCR_USEIE (1U << 12)
#define DMA_CCR_TOIE (1U << 14)
#define DMA_CSR_IDLEF (1U << 0)
#define DMA_CSR_TCF (1U << 8)
#define DMA_CSR_HTF (1U << 9)
#define DMA_CSR_DTEF (1U << 10)
#define DMA_CSR_ULEF (1U << 11)
#define DMA_CSR_USEF (1U << 12)
#define DMA_CSR_SUSPF (1U << 13)
#define DMA_CSR_TOF (1U << 14)
// Sets bits 8 to 14, the same positions as the CSR flags TCF through TOF.
#define DMA_CFCR_ALL (0x7F00U)
#define DMA_CTR1_DINC (1U << 19)
#define DMA_CTR1_SINC (1U << 3)
#define DMA_CTR2_REQSEL (0x7FU)
#define DMA_CTR2_DREQ (1U << 10)
