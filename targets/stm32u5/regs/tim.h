#pragma once
// General-purpose timer TIM5 (32-bit) and advanced-control timer TIM8: the registers the front
// display's scan-line timer and grey-scale clock use.
#include "regs/memory_map.h"
#include "regs/reg32.h"

#define TAVO_TIM5_BASE 0x40000C00U
#define TAVO_TIM8_BASE 0x40013400U

typedef struct {
    Reg32 CR1;   // 0x00
    Reg32 CR2;   // 0x04
    Reg32 SMCR;  // 0x08
    Reg32 DIER;  // 0x0C
    Reg32 SR;    // 0x10
    Reg32 EGR;   // 0x14
    Reg32 CCMR1; // 0x18
    Reg32 CCMR2; // 0x1C
    Reg32 CCER;  // 0x20
    Reg32 CNT;   // 0x24
    Reg32 PSC;   // 0x28
    Reg32 ARR;   // 0x2C
    Reg32 RCR;   // 0x30
    Reg32 CCR1;  // 0x34
    Reg32 CCR2;  // 0x38
    Reg32 CCR3;  // 0x3C
    Reg32 CCR4;  // 0x40
    Reg32 BDTR;  // 0x44
    Reg32 CCR5;  // 0x48
    Reg32 CCR6;  // 0x4C
    Reg32 CCMR3; // 0x50
    Reg32 DTR2;  // 0x54
    Reg32 ECR;   // 0x58
    Reg32 TISEL; // 0x5C
    Reg32 AF1;   // 0x60
    Reg32 AF2;   // 0x64
    Reg32 OR1;   // 0x68
} TIM_TypeDef;

#define TIM5 TAVO_PERIPH(TIM_TypeDef, TAVO_TIM5_BASE)
#define TIM8 TAVO_PERIPH(TIM_TypeDef, TAVO_TIM8_BASE)

#define TIM_CR1_CEN (1U << 0)
#define TIM_CR1_OPM (1U << 3)
#define TIM_CR1_ARPE (1U << 7)
#define TIM_CR2_MMS_Pos 4U
#define TIM_CR2_MMS_MASK (7U << TIM_CR2_MMS_Pos)
#define TIM_MMS_UPDATE 2U
#define TIM_SMCR_SMS_MASK ((7U << 0) | (1U << 16))
#define TIM_SMCR_SMS_TRIGGER 6U // the trigger input starts the counter
// The trigger selection is split: TS[2:0] in bits 6:4, TS[4:3] in bits 21:20.
#define TIM_SMCR_TS_MASK ((7U << 4) | (3U << 20))
#define TIM_SMCR_TS(ts) ((((ts) & 7U) << 4) | ((((ts) >> 3) & 3U) << 20))
#define TIM_SMCR_TS_GET(smcr) ((((smcr) >> 4) & 7U) | ((((smcr) >> 20) & 3U) << 3))
#define TIM_DIER_UIE (1U << 0)
#define TIM_DIER_CC1IE (1U << 1)
#define TIM_SR_UIF (1U << 0)
#define TIM_SR_CC1IF (1U << 1)
#define TIM_SR_CC2IF (1U << 2)
#define TIM_EGR_UG (1U << 0)
#define TIM_CCMR_OC1M_Pos 4U   // channel 1 (and 3 in CCMR2)
#define TIM_CCMR_OC2M_Pos 12U  // channel 2 (and 4 in CCMR2)
#define TIM_CCMR_OC1PE (1U << 3)
#define TIM_CCMR_OC2PE (1U << 11)
#define TIM_OCM_TOGGLE 3U
#define TIM_OCM_PWM1 6U
#define TIM_CCER_CC1E (1U << 0)
#define TIM_CCER_CC2E (1U << 4)
#define TIM_CCER_CC2P (1U << 5)
#define TIM_CCER_CC4E (1U << 12)
#define TIM_CCER_CC4NE (1U << 14)
#define TIM_CCER_CC4NP (1U << 15)
#define TIM_BDTR_MOE (1U << 15)
// TIM8's internal trigger from TIM5's trigger output: ITR4 (TS = 0b01000). TS = 0b00100 would be TI1F_ED.
#define TIM8_TS_ITR_TIM5 8U

#define TIM5_IRQn 48
#define TIM8_CC_IRQn 54
