#pragma once
// Extended interrupt and event controller (EXTI).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 RTSR1;     // 0x00
    Reg32 FTSR1;     // 0x04
    Reg32 SWIER1;    // 0x08
    Reg32 RPR1;      // 0x0C: rising edge pending, write 1 to clear
    Reg32 FPR1;      // 0x10: falling edge pending, write 1 to clear
    Reg32 SECCFGR1;  // 0x14
    Reg32 PRIVCFGR1; // 0x18
    Reg32 RESERVED0[17];
    Reg32 EXTICR[4]; // 0x60: port selection, 8 bits a line
    Reg32 LOCKR;     // 0x70
    Reg32 RESERVED1[3];
    Reg32 IMR1;      // 0x80
    Reg32 EMR1;      // 0x84
} EXTI_TypeDef;

#define EXTI TAVO_PERIPH(EXTI_TypeDef, TAVO_EXTI_BASE)
#define EXTI0_IRQn 11 // EXTI lines 0-15 are interrupts 11-26
