/*
 * Maps SPI1 through TAVO_PERIPH. Reserved words keep TXDR at 0x20 and RXDR at 0x30.
 */
#pragma once
// Serial peripheral interface (SPI1).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CR1;      // 0x00
    Reg32 CR2;      // 0x04
    Reg32 CFG1;     // 0x08
    Reg32 CFG2;     // 0x0C
    Reg32 IER;      // 0x10
    Reg32 SR;       // 0x14
    Reg32 IFCR;     // 0x18
    Reg32 AUTOCR;   // 0x1C
    Reg32 TXDR;     // 0x20
    Reg32 RESERVED0[3];
    Reg32 RXDR;     // 0x30
    Reg32 RESERVED1[3];
    Reg32 CRCPOLY;  // 0x40
} SPI_TypeDef;

#define SPI1 TAVO_PERIPH(SPI_TypeDef, TAVO_SPI1_BASE)

#define SPI_CR1_SPE (1U << 0)
#define SPI_CR1_CSTART (1U << 9)
#define SPI_CR1_SSI (1U << 12)
// TSIZE is the low 16 bits, so one transfer's count must stay at or below 65535.
#define SPI_CR2_TSIZE (0xFFFFU)
#define SPI_CFG1_DSIZE_Pos 0U
#define SPI_CFG1_CRCEN (1U << 22)
#define SPI_CFG1_MBR_Pos 28U
#define SPI_CFG2_COMM_Pos 17U
#define SPI_CFG2_MASTER (1U << 22)
#define SPI_CFG2_LSBFRST (1U << 23)
#define SPI_CFG2_CPHA (1U << 24)
#define SPI_CFG2_CPOL (1U << 25)
#define SPI_CFG2_SSM (1U << 26)
#define SPI_SR_RXP (1U << 0)
#define SPI_SR_TXP (1U << 1)
#define SPI_SR_EOT (1U << 3)
#define SPI_SR_TXTF (1U << 4)
#define SPI_SR_TXC (1U << 12)
#define SPI_IFCR_EOTC (1U << 3)
#define SPI_IFCR_TXTFC (1U << 4)
// 0xFF8 spans bits 3 to 11, so one write clears EOT, TXTF and every other flag in that range.
#define SPI_IFCR_ALL (0xFF8U)
