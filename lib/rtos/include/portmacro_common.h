#pragma once
// What every port of this kernel defines alike: the types and sizes image code sees, and the
// port-contract functions (portable.h) behind the interrupt, critical-section and yield macros.
// Each port's portmacro.h includes this and adds what differs, such as portIDLE_WAIT.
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
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime) vPortSuppressTicksAndSleep(xExpectedIdleTime)
#define portNOP()

#ifdef __cplusplus
}
#endif
