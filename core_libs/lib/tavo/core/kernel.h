#pragma once
// The core's kernel facade: context queries, ticks, delays and critical sections.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Executing an interrupt handler, or interrupts masked once the scheduler runs.
bool tavo_kernel_is_irq_or_masked(void);
// Executing an exception handler (IPSR not 0).
bool tavo_kernel_is_isr(void);
// The scheduler has been started and is not suspended.
bool tavo_kernel_is_running(void);
// The scheduler has been started (suspended or not).
bool tavo_kernel_is_started(void);
uint32_t tavo_get_tick(void);
uint32_t tavo_ms_to_ticks(uint32_t ms);
void tavo_delay_tick(uint32_t ticks);
void tavo_delay_ms(uint32_t ms);
void tavo_delay_us(uint32_t us);

typedef struct {
    uint32_t isrm;
    bool from_isr;
    bool kernel_running;
} __TavoCriticalInfo;

__TavoCriticalInfo __tavo_critical_enter(void);
void __tavo_critical_exit(__TavoCriticalInfo info);

#ifdef __cplusplus
}
#endif

#define TAVO_CRITICAL_ENTER() __TavoCriticalInfo __tavo_critical_info = __tavo_critical_enter()
#define TAVO_CRITICAL_EXIT() __tavo_critical_exit(__tavo_critical_info)
