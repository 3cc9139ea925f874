#pragma once
// One source line per register access for both builds: on the board a register is a volatile word at
// its peripheral address; in the simulator it is a proxy whose reads and writes go to the peripheral
// model that owns the block (and are scheduling points of the virtual core).
#include <stddef.h>
#include <stdint.h>

#if defined(VELMORA_TARGET_SIM)
#include "tavo_sim.h"

class Reg32 {
public:
    Reg32() = default;
    Reg32(const Reg32&) = delete;
    operator uint32_t() const { return tavo_sim_reg_read(this); }
    Reg32& operator=(uint32_t value) {
        tavo_sim_reg_write(this, value);
        return *this;
    }
    Reg32& operator=(const Reg32& other) { return *this = static_cast<uint32_t>(other); }
    Reg32& operator|=(uint32_t bits) { return *this = static_cast<uint32_t>(*this) | bits; }
    Reg32& operator&=(uint32_t bits) { return *this = static_cast<uint32_t>(*this) & bits; }
    Reg32& operator^=(uint32_t bits) { return *this = static_cast<uint32_t>(*this) ^ bits; }

private:
    [[maybe_unused]] uint32_t shadow_; // only gives the proxy its size and address; the model holds the value
};
static_assert(sizeof(Reg32) == 4, "register blocks must keep the silicon's offsets");

#define TAVO_PERIPH(type, base) (reinterpret_cast<type*>(tavo_sim_periph_block(base)))

// A byte-wide write to a data register: one frame where a word write would pack four (SPI TXDR).
static inline void reg_write8(Reg32* reg, uint8_t value) { tavo_sim_reg_write8(reg, value); }

static inline uint8_t mmio_read8(uintptr_t address) { return (uint8_t)tavo_sim_mmio_read(address, 1); }
static inline uint16_t mmio_read16(uintptr_t address) { return (uint16_t)tavo_sim_mmio_read(address, 2); }
static inline uint32_t mmio_read32(uintptr_t address) { return tavo_sim_mmio_read(address, 4); }
static inline void mmio_write8(uintptr_t address, uint8_t value) { tavo_sim_mmio_write(address, value, 1); }
static inline void mmio_write16(uintptr_t address, uint16_t value) { tavo_sim_mmio_write(address, value, 2); }
static inline void mmio_write32(uintptr_t address, uint32_t value) { tavo_sim_mmio_write(address, value, 4); }
// The flash controller takes 64-bit writes as two word writes, low word first, as the bus splits them.
static inline void mmio_write64(uintptr_t address, uint64_t value) {
    tavo_sim_mmio_write(address, (uint32_t)value, 4);
    tavo_sim_mmio_write(address + 4, (uint32_t)(value >> 32), 4);
}

#else

typedef volatile uint32_t Reg32;

#define TAVO_PERIPH(type, base) (reinterpret_cast<type*>(base))

static inline void reg_write8(Reg32* reg, uint8_t value) { *(volatile uint8_t*)reg = value; }

static inline uint8_t mmio_read8(uintptr_t address) { return *(volatile uint8_t*)address; }
static inline uint16_t mmio_read16(uintptr_t address) { return *(volatile uint16_t*)address; }
static inline uint32_t mmio_read32(uintptr_t address) { return *(volatile uint32_t*)address; }
static inline void mmio_write8(uintptr_t address, uint8_t value) { *(volatile uint8_t*)address = value; }
static inline void mmio_write16(uintptr_t address, uint16_t value) { *(volatile uint16_t*)address = value; }
static inline void mmio_write32(uintptr_t address, uint32_t value) { *(volatile uint32_t*)address = value; }
static inline void mmio_write64(uintptr_t address, uint64_t value) { *(volatile uint64_t*)address = value; }

#endif
