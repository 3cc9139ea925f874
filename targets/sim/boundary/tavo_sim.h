#pragma once
// Everything the image calls in the simulator, and nothing else: the register path behind Reg32 and
// the mmio helpers, the processor state behind the intrinsics, the crash routine's register file and
// halt, the system reset, and the bus addresses the DMA-driving units write. Image headers include it
// only in the simulator build; the chip build has no such file. The virtual core (targets/sim/core),
// the board (targets/sim/board) and the models that own the DMA windows define these.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registers: a Reg32 proxy's reads and writes go to the model that owns its block.
uint32_t tavo_sim_reg_read(const void* reg);
void tavo_sim_reg_write(void* reg, uint32_t value);
void tavo_sim_reg_write8(void* reg, uint8_t value);
// Host memory standing in for the register block at `base`; the board model of that peripheral owns it.
void* tavo_sim_periph_block(uintptr_t base);
uint32_t tavo_sim_mmio_read(uintptr_t address, unsigned width);
void tavo_sim_mmio_write(uintptr_t address, uint32_t value, unsigned width);

// The processor: special registers, the cycle counter, sleeping, the points where another context
// may run.
uint32_t tavo_sim_cycle_counter(void);
void tavo_sim_consume_ns(uint64_t ns);
void tavo_sim_scheduling_point(void);
void tavo_sim_wait_for_interrupt(void);
uint32_t tavo_sim_get_primask(void);
void tavo_sim_set_primask(uint32_t value);
uint32_t tavo_sim_get_basepri(void);
void tavo_sim_set_basepri(uint32_t value);
uint32_t tavo_sim_get_ipsr(void);

// The crash routine's register words: r0..r12, sp, lr, pc, xpsr (17) as the core recorded them for the
// return address `crash_site`; returns 1 when they are a raised fault's frame.
int tavo_sim_crash_frame(const void* crash_site, uint32_t* words);
__attribute__((noreturn)) void tavo_sim_halt(int exit_code);
__attribute__((noreturn)) void tavo_sim_system_reset(void);

// Bus addresses for DMA: image buffers live in host memory, so a DMA-driving unit writes an address
// that the model reading it turns back into the buffer (SDMMC1's internal DMA, the GPDMA channels of
// UCPD1 and of the front display). Each is defined by the model that reads it, and weak: a program
// that links image code without that model (the boot test reads only the service table) still links,
// and with no model on the board no transfer of that unit ever runs.
__attribute__((weak)) uint32_t tavo_sim_dma_bus_address(const void* buffer);
__attribute__((weak)) uint32_t tavo_sim_ucpd_dma_address(const void* buffer);
__attribute__((weak)) uint32_t tavo_sim_display_dma_address(const void* buffer);

#ifdef __cplusplus
}
#endif
