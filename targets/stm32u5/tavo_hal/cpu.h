#pragma once
// Processor intrinsics of the hardware layer: interrupt mask, wait for interrupt, barriers, IPSR.
// On the board these are single instructions; in the simulator they are the virtual core's.
#include <stdint.h>

#if defined(VELMORA_TARGET_SIM)
extern "C" uint32_t tavo_sim_get_primask(void);
extern "C" void tavo_sim_set_primask(uint32_t value);
extern "C" uint32_t tavo_sim_get_ipsr(void);
extern "C" void tavo_sim_wait_for_interrupt(void);
extern "C" void tavo_sim_scheduling_point(void);

static inline uint32_t tavo_hal_cpu_get_primask(void) { return tavo_sim_get_primask(); }
static inline void tavo_hal_cpu_set_primask(uint32_t value) { tavo_sim_set_primask(value); }
static inline uint32_t tavo_hal_cpu_get_ipsr(void) { return tavo_sim_get_ipsr(); }
static inline void tavo_hal_cpu_wfi(void) { tavo_sim_wait_for_interrupt(); }
static inline void tavo_hal_cpu_barrier(void) { tavo_sim_scheduling_point(); }
#else
static inline uint32_t tavo_hal_cpu_get_primask(void) {
    uint32_t v;
    __asm volatile("mrs %0, primask" : "=r"(v));
    return v;
}
static inline void tavo_hal_cpu_set_primask(uint32_t value) { __asm volatile("msr primask, %0" ::"r"(value) : "memory"); }
static inline uint32_t tavo_hal_cpu_get_ipsr(void) {
    uint32_t v;
    __asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}
static inline void tavo_hal_cpu_wfi(void) { __asm volatile("wfi"); }
static inline void tavo_hal_cpu_barrier(void) { __asm volatile("dsb 0xF\n isb 0xF" ::: "memory"); }
#endif

// Interrupts off and back to what they were; used where the hardware layer must not be preempted at all.
static inline uint32_t tavo_hal_cpu_irq_save(void) {
    uint32_t was = tavo_hal_cpu_get_primask();
    tavo_hal_cpu_set_primask(1);
    return was;
}
static inline void tavo_hal_cpu_irq_restore(uint32_t was) { tavo_hal_cpu_set_primask(was); }
