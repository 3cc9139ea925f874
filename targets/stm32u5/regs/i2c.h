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

#define I2C_CR1_PE (1UL << 0)
#define I2C_CR1_DNF_Pos 8U
#define I2C_CR1_DNF (0xFUL << I2C_CR1_DNF_Pos)
#define I2C_CR1_ANFOFF (1UL << 12)
#define I2C_CR1_NOSTRETCH (1UL << 17)
#define I2C_CR1_GCEN (1UL << 19)

#define I2C_CR2_SADD_Pos 0U
#define I2C_CR2_SADD (0x3FFUL << I2C_CR2_SADD_Pos)
#define I2C_CR2_RD_WRN (1UL << 10)
#define I2C_CR2_ADD10 (1UL << 11)
#define I2C_CR2_HEAD10R (1UL << 12)
#define I2C_CR2_START (1UL << 13)
#define I2C_CR2_STOP (1UL << 14)
#define I2C_CR2_NACK (1UL << 15)
#define I2C_CR2_NBYTES_Pos 16U
#define I2C_CR2_NBYTES (0xFFUL << I2C_CR2_NBYTES_Pos)
#define I2C_CR2_RELOAD (1UL << 24)
#define I2C_CR2_AUTOEND (1UL << 25)

#define I2C_OAR1_OA1EN (1UL << 15)
#define I2C_OAR2_OA2EN (1UL << 15)

#define I2C_ISR_TXE (1UL << 0)
#define I2C_ISR_TXIS (1UL << 1)
#define I2C_ISR_RXNE (1UL << 2)
#define I2C_ISR_NACKF (1UL << 4)
#define I2C_ISR_STOPF (1UL << 5)
#define I2C_ISR_TC (1UL << 6)
#define I2C_ISR_TCR (1UL << 7)
#define I2C_ISR_BERR (1UL << 8)
#define I2C_ISR_ARLO (1UL << 9)
#define I2C_ISR_BUSY (1UL << 15)

#define I2C_ICR_NACKCF (1UL << 4)
#define I2C_ICR_STOPCF (1UL << 5)
#define I2C_ICR_BERRCF (1UL << 8)
#define I2C_ICR_ARLOCF (1UL << 9)
