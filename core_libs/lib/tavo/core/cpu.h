#pragma once
// The processor state the core reads directly: the executing exception, the interrupt mask, the
// cycle counter and halting. On the board these are the Cortex-M33 special registers; in the
// simulator build the virtual core answers through its C entry points.
#include <stdint.h>

#if defined(VELMORA_TARGET_SIM)
#ifdef __cplusplus
extern "C" {
#endif
uint32_t tavo_sim_get_ipsr(void);
uint32_t tavo_sim_get_primask(void);
void tavo_sim_set_primask(uint32_t value);
uint32_t tavo_sim_cycle_counter(void);
void tavo_sim_wait_for_interrupt(void);
void tavo_sim_halt(int exit_code);
int tavo_sim_crash_frame(const void* crash_site, uint32_t* words);
#ifdef __cplusplus
}
#endif

static inline uint32_t tavo_cpu_ipsr(void) { return tavo_sim_get_ipsr(); }
static inline uint32_t tavo_cpu_primask(void) { return tavo_sim_get_primask(); }
static inline void tavo_cpu_disable_irq(void) { tavo_sim_set_primask(1); }
static inline void tavo_cpu_enable_irq(void) { tavo_sim_set_primask(0); }
static inline uint32_t tavo_cpu_cycle_counter(void) { return tavo_sim_cycle_counter(); }
static inline void tavo_cpu_wfi(void) { tavo_sim_wait_for_interrupt(); }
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
static inline void tavo_cpu_disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void tavo_cpu_enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline uint32_t tavo_cpu_cycle_counter(void) { return *(volatile uint32_t*)0xE0001004U; }
static inline void tavo_cpu_wfi(void) { __asm volatile("wfi"); }
#endif
