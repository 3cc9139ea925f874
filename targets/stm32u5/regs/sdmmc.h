#pragma once
// SD/MMC host interface (SDMMC1): command and data path state machines, internal DMA and FIFO.
#include "regs/memory_map.h"
#include "regs/reg32.h"

#define TAVO_SDMMC1_BASE 0x420C8000U

typedef struct {
    Reg32 POWER;      // 0x00
    Reg32 CLKCR;      // 0x04
    Reg32 ARGR;       // 0x08
    Reg32 CMDR;       // 0x0C
    Reg32 RESPCMDR;   // 0x10
    Reg32 RESP1R;     // 0x14 bits 127..96 of a long response
    Reg32 RESP2R;     // 0x18
    Reg32 RESP3R;     // 0x1C
    Reg32 RESP4R;     // 0x20
    Reg32 DTIMER;     // 0x24 data time-out in card clock periods
    Reg32 DLENR;      // 0x28
    Reg32 DCTRL;      // 0x2C
    Reg32 DCNTR;      // 0x30
    Reg32 STAR;       // 0x34
    Reg32 ICR;        // 0x38
    Reg32 MASKR;      // 0x3C
    Reg32 ACKTIMER;   // 0x40
    Reg32 RESERVED0[3];
    Reg32 IDMACTRLR;  // 0x50
    Reg32 IDMABSIZER; // 0x54
    Reg32 IDMABASER;  // 0x58
    Reg32 RESERVED1[2];
    Reg32 IDMALAR;    // 0x64
    Reg32 IDMABAR;    // 0x68
    Reg32 RESERVED2[5];
    Reg32 FIFOR[16];  // 0x80
} SDMMC_TypeDef;

#define SDMMC1 TAVO_PERIPH(SDMMC_TypeDef, TAVO_SDMMC1_BASE)

#define SDMMC_POWER_PWRCTRL (3U << 0) // 3: on, 2: power-cycle, 0: off

#define SDMMC_CLKCR_CLKDIV (0x3FFU << 0) // card clock = kernel clock / (2 x CLKDIV); 0 passes it through
#define SDMMC_CLKCR_PWRSAV (1U << 12)
#define SDMMC_CLKCR_WIDBUS (3U << 14)
#define SDMMC_CLKCR_WIDBUS_4 (1U << 14)
#define SDMMC_CLKCR_WIDBUS_8 (2U << 14)
#define SDMMC_CLKCR_NEGEDGE (1U << 16)
#define SDMMC_CLKCR_HWFC_EN (1U << 17)
#define SDMMC_CLKCR_DDR (1U << 18)
#define SDMMC_CLKCR_BUSSPEED (1U << 19)

#define SDMMC_CMDR_CMDINDEX (0x3FU << 0)
#define SDMMC_CMDR_CMDTRANS (1U << 6)
#define SDMMC_CMDR_CMDSTOP (1U << 7)
#define SDMMC_CMDR_WAITRESP (3U << 8)
#define SDMMC_CMDR_WAITRESP_SHORT (1U << 8)       // with CRC check (R1, R6, R7)
#define SDMMC_CMDR_WAITRESP_SHORT_NOCRC (2U << 8) // R3
#define SDMMC_CMDR_WAITRESP_LONG (3U << 8)        // R2
#define SDMMC_CMDR_CPSMEN (1U << 12)

#define SDMMC_DCTRL_DTEN (1U << 0)
#define SDMMC_DCTRL_DTDIR (1U << 1) // card to host
#define SDMMC_DCTRL_DTMODE (3U << 2) // 0: block
#define SDMMC_DCTRL_DBLOCKSIZE (0xFU << 4) // block size 2^n bytes
#define SDMMC_DCTRL_DBLOCKSIZE_Pos 4
#define SDMMC_DCTRL_FIFORST (1U << 13)

#define SDMMC_STA_CCRCFAIL (1U << 0)
#define SDMMC_STA_DCRCFAIL (1U << 1)
#define SDMMC_STA_CTIMEOUT (1U << 2)
#define SDMMC_STA_DTIMEOUT (1U << 3)
#define SDMMC_STA_TXUNDERR (1U << 4)
#define SDMMC_STA_RXOVERR (1U << 5)
#define SDMMC_STA_CMDREND (1U << 6)
#define SDMMC_STA_CMDSENT (1U << 7)
#define SDMMC_STA_DATAEND (1U << 8)
#define SDMMC_STA_DHOLD (1U << 9)
#define SDMMC_STA_DBCKEND (1U << 10)
#define SDMMC_STA_DABORT (1U << 11)
#define SDMMC_STA_DPSMACT (1U << 12)
#define SDMMC_STA_CPSMACT (1U << 13)
#define SDMMC_STA_TXFIFOHE (1U << 14)
#define SDMMC_STA_RXFIFOHF (1U << 15)
#define SDMMC_STA_TXFIFOF (1U << 16)
#define SDMMC_STA_RXFIFOF (1U << 17)
#define SDMMC_STA_TXFIFOE (1U << 18)
#define SDMMC_STA_RXFIFOE (1U << 19)
#define SDMMC_STA_BUSYD0 (1U << 20)
#define SDMMC_STA_BUSYD0END (1U << 21)
#define SDMMC_STA_IDMATE (1U << 27)
#define SDMMC_STA_IDMABTC (1U << 28)

// Flags cleared through ICR (the same bit positions).
#define SDMMC_ICR_STATIC_FLAGS                                                                             \
    (SDMMC_STA_CCRCFAIL | SDMMC_STA_DCRCFAIL | SDMMC_STA_CTIMEOUT | SDMMC_STA_DTIMEOUT | SDMMC_STA_TXUNDERR | \
     SDMMC_STA_RXOVERR | SDMMC_STA_CMDREND | SDMMC_STA_CMDSENT | SDMMC_STA_DATAEND | SDMMC_STA_DHOLD |       \
     SDMMC_STA_DBCKEND | SDMMC_STA_DABORT | SDMMC_STA_BUSYD0END | SDMMC_STA_IDMATE | SDMMC_STA_IDMABTC)
#define SDMMC_ICR_STATIC_CMD_FLAGS \
    (SDMMC_STA_CCRCFAIL | SDMMC_STA_CTIMEOUT | SDMMC_STA_CMDREND | SDMMC_STA_CMDSENT | SDMMC_STA_BUSYD0END)
#define SDMMC_ICR_STATIC_DATA_FLAGS                                                                          \
    (SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR | SDMMC_STA_DATAEND |     \
     SDMMC_STA_DHOLD | SDMMC_STA_DBCKEND | SDMMC_STA_DABORT | SDMMC_STA_IDMATE | SDMMC_STA_IDMABTC)

#define SDMMC_IDMACTRL_IDMAEN (1U << 0)
#define SDMMC_IDMACTRL_IDMABMODE (1U << 1)

#define SDMMC1_IRQn 78

// The internal DMA takes a 32-bit bus address. In the simulator image buffers live in host memory, so
// the address written is a window the SDMMC model turns back into the buffer.
#if defined(VELMORA_TARGET_SIM)
#include "tavo_sim.h"
static inline uint32_t sdmmc_dma_address(const void* buffer) {
    return tavo_sim_dma_bus_address ? tavo_sim_dma_bus_address(buffer) : (uint32_t)(uintptr_t)buffer;
}
#else
static inline uint32_t sdmmc_dma_address(const void* buffer) { return (uint32_t)(uintptr_t)buffer; }
#endif
