/*
 * Maps the I2C1 register block through TAVO_PERIPH, with the field order giving each register its
 * offset. The driver combines the bit masks below. Error and stop flags in ISR are cleared by
 * writing the bit at the same position in ICR.
 */
#pragma once
// Inter-integrated circuit interface (I2C).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CR1;      // 0x00
    Reg32 CR2;      // 0x04
    Reg32 OAR1;     // 0x08
    Reg32 OAR2;     // 0x0C
    Reg32 TIMINGR;  // 0x10
    Reg32 TIMEOUTR; // 0x14
    Reg32 ISR;      // 0x18
    Reg32 ICR;      // 0x1C
    Reg32 PECR;     // 0x20
    Reg32 RXDR;     // 0x24
    Reg32 TXDR;     // 0x28
    Reg32 AUTOCR;   // 0x2C
} I2C_TypeDef;

#define I2C1 TAVO_PERIPH(I2C_TypeDef, TAVO_I2C1_BASE)

#define I2C_CR1_PE (1U << 0)
#define I2C_CR1_DNF_Pos 8U
#define I2C_CR1_DNF (0xFU << I2C_CR1_DNF_Pos)
#define I2C_CR1_ANFOFF (1U << 12)
#define I2C_CR1_NOSTRETCH (1U << 17)
#define I2C_CR1_GCEN (1U << 19)

#define I2C_CR2_SADD_Pos 0U
#define I2C_CR2_SADD (0x3FFU << I2C_CR2_SADD_Pos)
#define I2C_CR2_RD_WRN (1U << 10)
#define I2C_CR2_ADD10 (1U << 11)
#define I2C_CR2_HEAD10R (1U << 12)
#define I2C_CR2_START (1U << 13)
#define I2C_CR2_STOP (1U << 14)
#define I2C_CR2_NACK (1U << 15)
// NBYTES is 8 bits wide, so one transfer's count must stay at or below 255: 256 << 16 is 1 << 24,
// which would set RELOAD instead.
#define I2C_CR2_NBYTES_Pos 16U
#define I2C_CR2_NBYTES (0xFFU << I2C_CR2_NBYTES_Pos)
#define I2C_CR2_RELOAD (1U << 24)
#define I2C_CR2_AUTOEND (1U << 25)

#define I2C_OAR1_OA1EN (1U << 15)
#define I2C_OAR2_OA2EN (1U << 15)

#define I2C_ISR_TXE (1U << 0)
#define I2C_ISR_TXIS (1U << 1)
#define I2C_ISR_RXNE (1U << 2)
#define I2C_ISR_NACKF (1U << 4)
#define I2C_ISR_STOPF (1U << 5)
#define I2C_ISR_TC (1U << 6)
#define I2C_ISR_TCR (1U << 7)
#define I2C_ISR_BERR (1U << 8)
#define I2C_ISR_ARLO (1U << 9)
#define I2C_ISR_BUSY (1U << 15)

#define I2C_ICR_NACKCF (1U << 4)
#define I2C_ICR_STOPCF (1U << 5)
#define I2C_ICR_BERRCF (1U << 8)
#define I2C_ICR_ARLOCF (1U << 9)
