/*
 * Describes one USART/UART block as a struct of its 32-bit registers in address order, plus the
 * bit masks and field positions used to program it. Each instance macro hands TAVO_PERIPH the
 * struct type and that block's base address from the memory map, so code reaches a register as
 * USART6->CR1 and the like. Single bits are plain masks; multi-bit fields pair a _Pos shift with a
 * mask already shifted into place.
 */
#pragma once
// Universal synchronous/asynchronous receiver transmitter (USART/UART), FIFO mode.
#include "regs/memory_map.h"
#include "regs/reg32.h"

// Members must stay in this order with no gaps. Each is 4 bytes, so a member's position gives its
// offset: TDR is the eleventh and sits at 10 × 4 = 0x28.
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

#define USART_CR1_UE (1U << 0)
#define USART_CR1_RE (1U << 2)
#define USART_CR1_TE (1U << 3)
#define USART_CR1_IDLEIE (1U << 4)
#define USART_CR1_RXNEIE (1U << 5) // RXFNEIE in FIFO mode
#define USART_CR1_TCIE (1U << 6)
#define USART_CR1_TXEIE (1U << 7)  // TXFNFIE in FIFO mode
#define USART_CR1_PEIE (1U << 8)
#define USART_CR1_PS (1U << 9)
#define USART_CR1_PCE (1U << 10)
#define USART_CR1_M0 (1U << 12)
#define USART_CR1_OVER8 (1U << 15)
#define USART_CR1_M1 (1U << 28)
#define USART_CR1_FIFOEN (1U << 29)

// A two-bit field: clear it with ~USART_CR2_STOP, then OR in the new value shifted left by 12.
#define USART_CR2_STOP_Pos 12U
#define USART_CR2_STOP (3U << USART_CR2_STOP_Pos)
#define USART_CR2_ABREN (1U << 20)
#define USART_CR2_ABRMODE_Pos 21U
#define USART_CR2_ABRMODE (3U << USART_CR2_ABRMODE_Pos)

#define USART_CR3_EIE (1U << 0)
#define USART_CR3_RTSE (1U << 8)
#define USART_CR3_CTSE (1U << 9)
#define USART_CR3_TXFTIE (1U << 23)
// Three-bit FIFO threshold fields: a value v goes in as (v << 25) for RX or (v << 29) for TX,
// masked by its field.
#define USART_CR3_RXFTCFG_Pos 25U
#define USART_CR3_RXFTCFG (7U << USART_CR3_RXFTCFG_Pos)
#define USART_CR3_RXFTIE (1U << 28)
#define USART_CR3_TXFTCFG_Pos 29U
#define USART_CR3_TXFTCFG (7U << USART_CR3_TXFTCFG_Pos)

#define USART_RQR_ABRRQ (1U << 0)
#define USART_RQR_RXFRQ (1U << 3)
#define USART_RQR_TXFRQ (1U << 4)

#define USART_ISR_PE (1U << 0)
#define USART_ISR_FE (1U << 1)
#define USART_ISR_NE (1U << 2)
#define USART_ISR_ORE (1U << 3)
#define USART_ISR_IDLE (1U << 4)
#define USART_ISR_RXNE (1U << 5) // RXFNE in FIFO mode
#define USART_ISR_TC (1U << 6)
#define USART_ISR_TXE (1U << 7)  // TXFNF in FIFO mode
#define USART_ISR_ABRE (1U << 14)
#define USART_ISR_ABRF (1U << 15)
#define USART_ISR_BUSY (1U << 16)
#define USART_ISR_TEACK (1U << 21)
#define USART_ISR_REACK (1U << 22)
#define USART_ISR_TXFE (1U << 23)
#define USART_ISR_RXFF (1U << 24)

// Writing 1 to one of these bits clears the ISR flag at the same bit position; writing 0 leaves it
// unchanged.
#define USART_ICR_PECF (1U << 0)
#define USART_ICR_FECF (1U << 1)
#define USART_ICR_NECF (1U << 2)
#define USART_ICR_ORECF (1U << 3)
#define USART_ICR_IDLECF (1U << 4)
#define USART_ICR_TCCF (1U << 6)

#define USART_PRESC_PRESCALER (0xFU)
