#pragma once
// USB Type-C / Power Delivery interface (UCPD1).
#include "regs/memory_map.h"
#include "regs/reg32.h"

typedef struct {
    Reg32 CFGR1;       // 0x00
    Reg32 CFGR2;       // 0x04
    Reg32 CFGR3;       // 0x08
    Reg32 CR;          // 0x0C
    Reg32 IMR;         // 0x10
    Reg32 SR;          // 0x14
    Reg32 ICR;         // 0x18
    Reg32 TX_ORDSETR;  // 0x1C
    Reg32 TX_PAYSZR;   // 0x20
    Reg32 TXDR;        // 0x24
    Reg32 RX_ORDSETR;  // 0x28
    Reg32 RX_PAYSZR;   // 0x2C
    Reg32 RXDR;        // 0x30
    Reg32 RX_ORDEXTR1; // 0x34
    Reg32 RX_ORDEXTR2; // 0x38
} UCPD_TypeDef;

#define UCPD1 TAVO_PERIPH(UCPD_TypeDef, TAVO_UCPD1_BASE)
#define UCPD1_IRQn 106

#define UCPD_CFGR1_HBITCLKDIV_Pos 0U
#define UCPD_CFGR1_HBITCLKDIV (0x3FUL << UCPD_CFGR1_HBITCLKDIV_Pos)
#define UCPD_CFGR1_IFRGAP_Pos 6U
#define UCPD_CFGR1_IFRGAP (0x1FUL << UCPD_CFGR1_IFRGAP_Pos)
#define UCPD_CFGR1_TRANSWIN_Pos 11U
#define UCPD_CFGR1_TRANSWIN (0x1FUL << UCPD_CFGR1_TRANSWIN_Pos)
#define UCPD_CFGR1_PSC_UCPDCLK_Pos 17U
#define UCPD_CFGR1_PSC_UCPDCLK (0x7UL << UCPD_CFGR1_PSC_UCPDCLK_Pos)
#define UCPD_CFGR1_RXORDSETEN_Pos 20U
#define UCPD_CFGR1_RXORDSETEN (0x1FFUL << UCPD_CFGR1_RXORDSETEN_Pos)
#define UCPD_CFGR1_TXDMAEN (1UL << 29)
#define UCPD_CFGR1_RXDMAEN (1UL << 30)
#define UCPD_CFGR1_UCPDEN (1UL << 31)

#define UCPD_CR_TXMODE_Pos 0U
#define UCPD_CR_TXMODE (0x3UL << UCPD_CR_TXMODE_Pos)
#define UCPD_CR_TXSEND (1UL << 2)
#define UCPD_CR_TXHRST (1UL << 3)
#define UCPD_CR_RXMODE (1UL << 4)
#define UCPD_CR_PHYRXEN (1UL << 5)
#define UCPD_CR_PHYCCSEL (1UL << 6)
#define UCPD_CR_ANASUBMODE_Pos 7U
#define UCPD_CR_ANASUBMODE (0x3UL << UCPD_CR_ANASUBMODE_Pos)
#define UCPD_CR_ANAMODE (1UL << 9)
#define UCPD_CR_CCENABLE_Pos 10U
#define UCPD_CR_CCENABLE (0x3UL << UCPD_CR_CCENABLE_Pos)
#define UCPD_CR_FRSRXEN (1UL << 16)
#define UCPD_CR_FRSTX (1UL << 17)
#define UCPD_CR_RDCH (1UL << 18)
#define UCPD_CR_CC1TCDIS (1UL << 20)
#define UCPD_CR_CC2TCDIS (1UL << 21)

// Interrupt enables (IMR), flags (SR) and flag clears (ICR) share bit positions.
#define UCPD_SR_TXIS (1UL << 0)
#define UCPD_SR_TXMSGDISC (1UL << 1)
#define UCPD_SR_TXMSGSENT (1UL << 2)
#define UCPD_SR_TXMSGABT (1UL << 3)
#define UCPD_SR_HRSTDISC (1UL << 4)
#define UCPD_SR_HRSTSENT (1UL << 5)
#define UCPD_SR_TXUND (1UL << 6)
#define UCPD_SR_RXNE (1UL << 8)
#define UCPD_SR_RXORDDET (1UL << 9)
#define UCPD_SR_RXHRSTDET (1UL << 10)
#define UCPD_SR_RXOVR (1UL << 11)
#define UCPD_SR_RXMSGEND (1UL << 12)
#define UCPD_SR_RXERR (1UL << 13)
#define UCPD_SR_TYPECEVT1 (1UL << 14)
#define UCPD_SR_TYPECEVT2 (1UL << 15)
#define UCPD_SR_TYPEC_VSTATE_CC1_Pos 16U
#define UCPD_SR_TYPEC_VSTATE_CC1 (0x3UL << UCPD_SR_TYPEC_VSTATE_CC1_Pos)
#define UCPD_SR_TYPEC_VSTATE_CC2_Pos 18U
#define UCPD_SR_TYPEC_VSTATE_CC2 (0x3UL << UCPD_SR_TYPEC_VSTATE_CC2_Pos)
#define UCPD_SR_FRSEVT (1UL << 20)

#define UCPD_RX_ORDSETR_RXORDSET (0x7UL << 0)

// SOP ordered set as the transmitter sends it (Sync-1, Sync-1, Sync-1, Sync-2).
#define UCPD_TX_ORDSET_SOP 0x0008E318UL

// GPDMA1 hardware requests of UCPD1.
#define UCPD1_GPDMA_REQ_TX 90U
#define UCPD1_GPDMA_REQ_RX 91U

// The GPDMA takes 32-bit bus addresses. In the simulator the sink's buffers live in host memory, so the
// address written is one the board's UCPD1 DMA service turns back into the buffer.
#if defined(VELMORA_TARGET_SIM)
#include "tavo_sim.h"
static inline uint32_t ucpd_dma_address(const void* buffer) {
    return tavo_sim_ucpd_dma_address ? tavo_sim_ucpd_dma_address(buffer) : (uint32_t)(uintptr_t)buffer;
}
#else
static inline uint32_t ucpd_dma_address(const void* buffer) { return (uint32_t)(uintptr_t)buffer; }
#endif
