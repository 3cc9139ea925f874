#pragma once
// Port `sim`: the kernel on the single-core virtual machine of targets/sim/core. Types and sizes
// follow the Cortex-M33 port so that image code sees the same kernel on both builds.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t StackType_t;
typedef long BaseType_t;
typedef unsigned long UBaseType_t;
typedef uint32_t TickType_t;
#define portMAX_DELAY ((TickType_t)0xFFFFFFFFUL)
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE long
#define portSTACK_GROWTH (-1)
#define portBYTE_ALIGNMENT 8
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portTICK_TYPE_IS_ATOMIC 1

/* The port functions behind these macros are declared in portable.h (the port contract). */
#define portDISABLE_INTERRUPTS() ((void)ulPortRaiseBASEPRI())
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortSetInterruptMaskFromISR()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()
#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portEND_SWITCHING_ISR(xSwitchRequired) \
    do {                                       \
        if(xSwitchRequired) vPortYield();      \
    } while(0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)
/* What the idle task does when nothing is ready: the core sleeps until the next interrupt. */
#define portIDLE_WAIT() vPortWaitForInterrupt()
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime) vPortSuppressTicksAndSleep(xExpectedIdleTime)
#define portNOP()

#ifdef __cplusplus
}
#endif
