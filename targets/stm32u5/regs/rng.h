/*
 * Maps the RNG block through TAVO_PERIPH and names its bits. SR keeps current clock and seed error
 * states (CECS, SECS) apart from their interrupt flags (CEIS, SEIS).
 */
#pragma once
// True random number generator (RNG).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CR;   // 0x00
    Reg32 SR;   // 0x04
    Reg32 DR;   // 0x08
    Reg32 NSCR; // 0x0C
    Reg32 HTCR; // 0x10
} RNG_TypeDef;

#define RNG TAVO_PERIPH(RNG_TypeDef, TAVO_RNG_BASE)

#define RNG_CR_RNGEN (1U << 2)
#define RNG_CR_IE (1U << 3)
#define RNG_CR_CED (1U << 5)
#define RNG_CR_CONDRST (1U << 30)
#define RNG_SR_DRDY (1U << 0)
#define RNG_SR_CECS (1U << 1)
#define RNG_SR_SECS (1U << 2)
#define RNG_SR_CEIS (1U << 5)
#define RNG_SR_SEIS (1U << 6)
