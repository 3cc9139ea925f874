#pragma once
// Universal synchronous/asynchronous receiver transmitter (USART/UART), FIFO mode.
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CR1;    // 0x00
    Reg32 CR2;    // 0x04
    Reg32 CR3;    // 0x08
    Reg32 BRR;    // 0x0C
    Reg32 GTPR;   // 0x10
    Reg32 RTOR;   // 0x14
    Reg32 RQR;    // 0x18
    Reg32 ISR;    // 0x1C
    Reg32 ICR;    // 0x20
    Reg32 RDR;    // 0x24
    Reg32 TDR;    // 0x28
    Reg32 PRESC;  // 0x2C
    Reg32 AUTOCR; // 0x30
} USART_TypeDef;

#define USART1 TAVO_PERIPH(USART_TypeDef, TAVO_USART1_BASE)
#define USART2 TAVO_PERIPH(USART_TypeDef, TAVO_USART2_BASE)
#define USART3 TAVO_PERIPH(USART_TypeDef, TAVO_USART3_BASE)
#define UART4 TAVO_PERIPH(USART_TypeDef, TAVO_UART4_BASE)
#define UART5 TAVO_PERIPH(USART_TypeDef, TAVO_UART5_BASE)
#define USART6 TAVO_PERIPH(USART_TypeDef, TAVO_USART6_BASE)

#define USART_CR1_UE (1UL << 0)
#define USART_CR1_RE (1UL << 2)
#define USART_CR1_TE (1UL << 3)
#define USART_CR1_IDLEIE (1UL << 4)
#define USART_CR1_RXNEIE (1UL << 5) // RXFNEIE in FIFO mode
#define USART_CR1_TCIE (1UL << 6)
#define USART_CR1_TXEIE (1UL << 7)  // TXFNFIE in FIFO mode
#define USART_CR1_PEIE (1UL << 8)
#define USART_CR1_PS (1UL << 9)
#define USART_CR1_PCE (1UL << 10)
#define USART_CR1_M0 (1UL << 12)
#define USART_CR1_OVER8 (1UL << 15)
#define USART_CR1_M1 (1UL << 28)
#define USART_CR1_FIFOEN (1UL << 29)

#define USART_CR2_STOP_Pos 12U
#define USART_CR2_STOP (3UL << USART_CR2_STOP_Pos)
#define USART_CR2_ABREN (1UL << 20)
#define USART_CR2_ABRMODE_Pos 21U
#define USART_CR2_ABRMODE (3UL << USART_CR2_ABRMODE_Pos)

#define USART_CR3_EIE (1UL << 0)
#define USART_CR3_RTSE (1UL << 8)
#define USART_CR3_CTSE (1UL << 9)
#define USART_CR3_TXFTIE (1UL << 23)
#define USART_CR3_RXFTCFG_Pos 25U
#define USART_CR3_RXFTCFG (7UL << USART_CR3_RXFTCFG_Pos)
#define USART_CR3_RXFTIE (1UL << 28)
#define USART_CR3_TXFTCFG_Pos 29U
#define USART_CR3_TXFTCFG (7UL << USART_CR3_TXFTCFG_Pos)

#define USART_RQR_ABRRQ (1UL << 0)
#define USART_RQR_RXFRQ (1UL << 3)
#define USART_RQR_TXFRQ (1UL << 4)

#define USART_ISR_PE (1UL << 0)
#define USART_ISR_FE (1UL << 1)
#define USART_ISR_NE (1UL << 2)
#define USART_ISR_ORE (1UL << 3)
#define USART_ISR_IDLE (1UL << 4)
#define USART_ISR_RXNE (1UL << 5) // RXFNE in FIFO mode
#define USART_ISR_TC (1UL << 6)
#define USART_ISR_TXE (1UL << 7)  // TXFNF in FIFO mode
#define USART_ISR_ABRE (1UL << 14)
#define USART_ISR_ABRF (1UL << 15)
#define USART_ISR_BUSY (1UL << 16)
#define USART_ISR_TEACK (1UL << 21)
#define USART_ISR_REACK (1UL << 22)
#define USART_ISR_TXFE (1UL << 23)
#define USART_ISR_RXFF (1UL << 24)

#define USART_ICR_PECF (1UL << 0)
#define USART_ICR_FECF (1UL << 1)
#define USART_ICR_NECF (1UL << 2)
#define USART_ICR_ORECF (1UL << 3)
#define USART_ICR_IDLECF (1UL << 4)
#define USART_ICR_TCCF (1UL << 6)

#define USART_PRESC_PRESCALER (0xFUL)
