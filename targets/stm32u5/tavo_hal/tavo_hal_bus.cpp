/*
 * Turns a peripheral identifier into one bit in the clock controller's enable and reset registers,
 * then sets, clears or reads that bit. bit_of looks the identifier up in kBits and stops with a
 * check failure when it is out of range or has no bit. enable_register and reset_register then
 * pick the register for the entry's group. Writes run with interrupts masked, so another
 * read-modify-write of the same shared register cannot split one.
 */
#include "tavo_hal_bus.h"

#include "tavo/core/cpu.h"
#include "regs/stm32u5.h"
#include "tavo/core/check.h"

#include <stddef.h>

namespace {

// None marks table entries that have no bit. bit_of rejects them, so the register switches never
// see None, and their default case serves only Apb3.
enum Group : uint8_t { Ahb1, Ahb2_1, Ahb2_2, Ahb3, Apb1_1, Apb1_2, Apb2, Apb3, None };

// One kBits entry. kBits is indexed by the TavoHalBus value, so entry n must describe identifier
// n: TavoHalBusGPIOC = 18 gives {Ahb2_1, 2}, which is bit 2 of AHB2ENR1.
struct BusBit {
    uint8_t group;
    uint8_t bit;
};

// Enable/reset bit of every identifier; None where the identifier has no bit (this part has no USB
// device block on APB2: its USB is the OTG_HS controller on AHB2).
constexpr BusBit kBits[TavoHalBusMAX] = {
    {None, 0},   {Ahb1, 0},   {Ahb1, 1},    {Ahb1, 2},    {Ahb1, 3},    {Ahb1, 8},    {Ahb1, 12},   {Ahb1, 16},
    {Ahb1, 17},  {Ahb1, 18},  {Ahb1, 19},   {Ahb1, 20},   {Ahb1, 21},   {Ahb1, 24},   {Ahb1, 28},   {Ahb1, 30},
    {Ahb2_1, 0}, {Ahb2_1, 1}, {Ahb2_1, 2},  {Ahb2_1, 3},  {Ahb2_1, 4},  {Ahb2_1, 5},  {Ahb2_1, 6},  {Ahb2_1, 7},
    {Ahb2_1, 8}, {Ahb2_1, 9}, {Ahb2_1, 10}, {Ahb2_1, 12}, {Ahb2_1, 14}, {Ahb2_1, 16}, {Ahb2_1, 15}, {Ahb2_1, 18},
    {Ahb2_1, 17}, {Ahb2_1, 19}, {Ahb2_1, 20}, {Ahb2_1, 27}, {Ahb2_1, 28}, {Ahb2_2, 4}, {Ahb2_2, 8}, {Ahb2_2, 0},
    {Ahb3, 0},   {Ahb3, 2},   {Ahb3, 5},    {Ahb3, 6},    {Ahb3, 9},    {Ahb3, 10},   {Ahb3, 12},   {Ahb2_1, 21},
    {Apb1_1, 0}, {Apb1_1, 1}, {Apb1_1, 2},  {Apb1_1, 3},  {Apb1_1, 4},  {Apb1_1, 5},  {Apb1_1, 11}, {Apb1_1, 14},
    {Apb1_1, 17}, {Apb1_1, 18}, {Apb1_1, 19}, {Apb1_1, 20}, {Apb1_1, 21}, {Apb1_1, 22}, {Apb1_1, 24}, {Apb1_1, 25},
    {Apb1_2, 1}, {Apb1_2, 5}, {Apb1_2, 6},  {Apb1_2, 7},  {Apb1_2, 9},  {Apb1_2, 23}, {None, 0},    {None, 0},
    {None, 0},   {None, 0},   {None, 0},    {None, 0},    {None, 0},    {None, 0},    {None, 0},    {Apb2, 11},
    {Apb2, 12},  {Apb2, 13},  {Apb2, 14},   {Apb2, 16},   {Apb2, 17},   {Apb2, 18},   {Apb2, 21},   {Apb2, 22},
    {None, 0},   {Apb3, 1},   {Apb3, 5},    {Apb3, 6},    {Apb3, 7},    {Apb3, 11},   {Apb3, 12},   {Apb3, 13},
    {Apb3, 14},  {Apb3, 15},  {Apb3, 20},   {Apb3, 21},
};

Reg32* enable_register(uint8_t group) {
    switch(group) {
    case Ahb1: return &RCC->AHB1ENR;
    case Ahb2_1: return &RCC->AHB2ENR1;
    case Ahb2_2: return &RCC->AHB2ENR2;
    case Ahb3: return &RCC->AHB3ENR;
    case Apb1_1: return &RCC->APB1ENR1;
    case Apb1_2: return &RCC->APB1ENR2;
    case Apb2: return &RCC->APB2ENR;
    default: return &RCC->APB3ENR;
    }
}

Reg32* reset_register(uint8_t group) {
    switch(group) {
    case Ahb1: return &RCC->AHB1RSTR;
    case Ahb2_1: return &RCC->AHB2RSTR1;
    case Ahb2_2: return &RCC->AHB2RSTR2;
    case Ahb3: return &RCC->AHB3RSTR;
    case Apb1_1: return &RCC->APB1RSTR1;
    case Apb1_2: return &RCC->APB1RSTR2;
    case Apb2: return &RCC->APB2RSTR;
    default: return &RCC->APB3RSTR;
    }
}

const BusBit& bit_of(TavoHalBus bus) {
    tavo_check((unsigned)bus < TavoHalBusMAX);
    const BusBit& b = kBits[bus];
    tavo_check(b.group != None);
    return b;
}

} // namespace

// The PWR clock stays on for good; deinit turns only SYSCFG's clock off again.
void tavo_hal_bus_init_early(void) {
    tavo_hal_bus_enable(TavoHalBusPWR);
    tavo_hal_bus_enable(TavoHalBusSYSCFG);
}

void tavo_hal_bus_deinit_early(void) {
    tavo_hal_bus_disable(TavoHalBusSYSCFG);
}

// Masking interrupts keeps an interrupt handler's own enable from being lost between this read and
// this write of the shared register.
void tavo_hal_bus_enable(TavoHalBus bus) {
    const BusBit& b = bit_of(bus);
    uint32_t irq = tavo_cpu_irq_save();
    *enable_register(b.group) |= 1UL << b.bit;
    // Read back so that the clock runs before the first access to the peripheral.
    (void)(uint32_t)*enable_register(b.group);
    tavo_cpu_irq_restore(irq);
}

// Sets and then clears the reset bit, so the peripheral leaves reset with its registers at their
// reset values; its clock enable is left as it was.
void tavo_hal_bus_reset(TavoHalBus bus) {
    const BusBit& b = bit_of(bus);
    uint32_t irq = tavo_cpu_irq_save();
    *reset_register(b.group) |= 1UL << b.bit;
    *reset_register(b.group) &= ~(1UL << b.bit);
    tavo_cpu_irq_restore(irq);
}

void tavo_hal_bus_disable(TavoHalBus bus) {
    const BusBit& b = bit_of(bus);
    uint32_t irq = tavo_cpu_irq_save();
    *enable_register(b.group) &= ~(1UL << b.bit);
    tavo_cpu_irq_restore(irq);
}

// A single read, so no interrupt masking is needed.
bool tavo_hal_bus_is_enabled(TavoHalBus bus) {
    const BusBit& b = bit_of(bus);
    return (*enable_register(b.group) >> b.bit) & 1U;
}
