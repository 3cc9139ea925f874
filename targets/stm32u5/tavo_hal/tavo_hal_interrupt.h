#pragma once
// The interrupt registry: drivers install their handlers here with a priority; the device interrupt
// vectors call them. Also names exceptions for the crash report.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TavoHalInterruptISR)(void* context);

typedef struct {
    TavoHalInterruptISR isr;
    void* context;
} TavoHalInterruptISRPair;

typedef enum {
    TavoHalInterruptIdSdMmc1 = 0,
    TavoHalInterruptIdGPDMA1Channel0,
    TavoHalInterruptIdGPDMA1Channel1,
    TavoHalInterruptIdGPDMA1Channel2,
    TavoHalInterruptIdGPDMA1Channel3,
    TavoHalInterruptIdGPDMA1Channel4,
    TavoHalInterruptIdGPDMA1Channel5,
    TavoHalInterruptIdGPDMA1Channel6,
    TavoHalInterruptIdGPDMA1Channel7,
    TavoHalInterruptIdGPDMA1Channel8,
    TavoHalInterruptIdGPDMA1Channel9,
    TavoHalInterruptIdGPDMA1Channel10,
    TavoHalInterruptIdGPDMA1Channel11,
    TavoHalInterruptIdGPDMA1Channel12,
    TavoHalInterruptIdGPDMA1Channel13,
    TavoHalInterruptIdGPDMA1Channel14,
    TavoHalInterruptIdGPDMA1Channel15,
    TavoHalInterruptIdLPDMA1Channel0,
    TavoHalInterruptIdLPDMA1Channel1,
    TavoHalInterruptIdLPDMA1Channel2,
    TavoHalInterruptIdLPDMA1Channel3,
    TavoHalInterruptIdDMA2D,
    TavoHalInterruptIdGPU2D,
    TavoHalInterruptIdGPU2DError,
    TavoHalInterruptIdUsart1,
    TavoHalInterruptIdUsart2,
    TavoHalInterruptIdUsart3,
    TavoHalInterruptIdUsart6,
    TavoHalInterruptIdUart4,
    TavoHalInterruptIdUart5,
    TavoHalInterruptIdRcc,
    TavoHalInterruptIdLPUART1,
    TavoHalInterruptIdLPTIM1,
    TavoHalInterruptIdLPTIM2,
    TavoHalInterruptIdLPTIM3,
    TavoHalInterruptIdLPTIM4,
    TavoHalInterruptIdUCPD1,
    TavoHalInterruptIdUSBHS,
    TavoHalInterruptIdMax,
} TavoHalInterruptId;

typedef enum {
    TavoHalInterruptPriorityLowest = -3,
    TavoHalInterruptPriorityLower = -2,
    TavoHalInterruptPriorityLow = -1,
    TavoHalInterruptPriorityNormal = 0,
    TavoHalInterruptPriorityHigh = 1,
    TavoHalInterruptPriorityHigher = 2,
    TavoHalInterruptPriorityHighest = 3,
    // Above the kernel's mask: never held off by critical sections, must not call the kernel.
    TavoHalInterruptPriorityKamiSama = 6,
} TavoHalInterruptPriority;

// Device interrupt line of each id; -1 where the device has none.
extern const int16_t tavo_hal_interrupt_irqn[TavoHalInterruptIdMax];
extern TavoHalInterruptISRPair tavo_hal_interrupt_isr[TavoHalInterruptIdMax];

// NVIC preemption priority for a registry priority (lower number is more urgent).
uint8_t tavo_hal_interrupt_nvic_priority(TavoHalInterruptPriority priority);
void tavo_hal_interrupt_init(void);
// Installs (`isr` not null; the slot must be empty) or removes a handler.
void tavo_hal_interrupt_set_isr_ex(TavoHalInterruptId index, TavoHalInterruptPriority priority,
                                   TavoHalInterruptISR isr, void* context);
// Normal priority once the kernel runs, KamiSama before.
void tavo_hal_interrupt_set_isr(TavoHalInterruptId index, TavoHalInterruptISR isr, void* context);
// Core exception or device interrupt name for an exception number, or null.
const char* tavo_hal_interrupt_get_name(uint32_t exception_number);
// Runs the registered handler of `index`; the vector of its line calls this.
void tavo_hal_interrupt_call(TavoHalInterruptId index);

// Fault decoders: one line per set status bit, then the fault address where it is valid.
void tavo_hal_fault_print_memmanage(uint32_t cfsr, uint32_t mmfar);
void tavo_hal_fault_print_busfault(uint32_t cfsr, uint32_t bfar);
void tavo_hal_fault_print_usagefault(uint32_t cfsr);

typedef void (*TavoHalInterruptVector)(void);
typedef struct {
    int16_t irqn;
    TavoHalInterruptVector handler;
} TavoHalInterruptVectorEntry;
// The registry's device vectors with their lines, then the NMI, fault and debug monitor vectors with
// negative numbers (exception number - 16, as CMSIS numbers them), for the start-up code that builds
// the vector table.
extern const TavoHalInterruptVectorEntry tavo_hal_interrupt_vectors[];
extern const uint32_t tavo_hal_interrupt_vector_count;

#ifdef __cplusplus
}
#endif
