#pragma once
// What the kernel needs from its port and from the system around it.
#include "portmacro.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Heap: supplied by the runtime (or, for kernel tests, by rtos_test_heap). */
void* pvPortMalloc(size_t xSize);
void vPortFree(void* pv);

/* Scheduler start and end, implemented by the port. */
BaseType_t xPortStartScheduler(void);
void vPortEndScheduler(void);

/* Idle sleep hook: called by the idle task, with the scheduler suspended, when at least
   configEXPECTED_IDLE_TIME_BEFORE_SLEEP ticks are expected to pass with nothing to do. */
void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);

/* Where configASSERT ends: the hook receives the file and line of the failed assertion. Without a
   hook (or when it returns) the port reports "FreeRTOS Assert" and halts. */
typedef void (*RtosAssertHook_t)(const char* file, int line);
void vRtosSetAssertHook(RtosAssertHook_t hook);

/* Called on every switch to a task, with the lowest address of its stack (the runtime moves its MPU
   stack guard there). */
typedef void (*RtosTaskSwitchedInHook_t)(StackType_t* stack_bottom);
void vRtosSetTaskSwitchedInHook(RtosTaskSwitchedInHook_t hook);

#ifdef __cplusplus
}
#endif
