#pragma once
// The processor state image code reads and sets directly: the executing exception, the interrupt
// mask, the cycle counter, waiting for an interrupt and the memory barrier. On the board these are
// Cortex-M33 instructions and the DWT counter; in the simulator build the virtual core answers
// through the image-simulator boundary.
#include <stdint.h>

#if defined(VELMORA_TARGET_SIM)
#include "tavo_sim.h"

static inline uint32_t tavo_cpu_ipsr(void) { return tavo_sim_get_ipsr(); }
static inline uint32_t tavo_cpu_primask(void) { return tavo_sim_get_primask(); }
static inline void tavo_cpu_set_primask(uint32_t value) { tavo_sim_set_primask(value); }
static inline uint32_t tavo_cpu_cycle_counter(void) { return tavo_sim_cycle_counter(); }
static inline void tavo_cpu_wfi(void) { tavo_sim_wait_for_interrupt(); }
static inline void tavo_cpu_barrier(void) { tavo_sim_scheduling_point(); }
#else
static inline uint32_t tavo_cpu_ipsr(void) {
    uint32_t v;
    __asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}
static inline uint32_t tavo_cpu_primask(void) {
    uint32_t v;
    __asm volatile("mrs %0, primask" : "=r"(v));
    return v;
}
static inline void tavo_cpu_set_primask(uint32_t value) { __asm volatile("msr primask, %0" ::"r"(value) : "memory"); }
static inline uint32_t tavo_cpu_cycle_counter(void) { return *(volatile uint32_t*)0xE0001004U; }
static inline void tavo_cpu_wfi(void) { __asm volatile("wfi"); }
static inline void tavo_cpu_barrier(void) { __asm volatile("dsb 0xF\n isb 0xF" ::: "memory"); }
#endif

static inline void tavo_cpu_disable_irq(void) { tavo_cpu_set_primask(1); }
static inline void tavo_cpu_enable_irq(void) { tavo_cpu_set_primask(0); }

// Interrupts off and back to what they were, where a step must not be preempted at all.
static inline uint32_t tavo_cpu_irq_save(void) {
    uint32_t was = tavo_cpu_primask();
    tavo_cpu_set_primask(1);
    return was;
}
static inline void tavo_cpu_irq_restore(uint32_t was) { tavo_cpu_set_primask(was); }
