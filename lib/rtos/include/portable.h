#pragma once
// The port contract: every function the kernel calls on its port, what the port calls back in the
// kernel, and what the application around the kernel supplies. A new port is "implement the first
// list" plus a portmacro.h with the types and the port macros below. The CMake variable
// VELMORA_RTOS_PORT picks the port (`sim` or `cortex-m33`).
#include "portmacro.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- implemented by the port ----------------------------------------------------------------- */

/* Starts the first task. Returns only on a port whose scheduler can end (vPortEndScheduler). */
BaseType_t xPortStartScheduler(void);
void vPortEndScheduler(void);

/* Task creation: writes the frame the task starts from into its stack (lowest word at
   pxStackBottom, ulStackDepth words) and returns the task's port context, which the kernel keeps in
   the task record and hands back on every switch (pvTaskGetCurrentPortContext). On the chip that is
   the saved stack pointer; on the sim port a host execution context. */
void* pvPortCreateTaskContext(const char* pcName, StackType_t* pxStackBottom, uint32_t ulStackDepth,
                              TaskFunction_t pxCode, void* pvParameters);
/* The task is gone; its context must not run again. Called inside a critical section. */
void vPortDeleteTaskContext(void* pvContext);

/* Interrupt mask: raise BASEPRI to configMAX_SYSCALL_INTERRUPT_PRIORITY and return the old value;
   set it back. The FromISR form also checks that the caller's interrupt may use the kernel at all
   (at or below the syscall priority): one above it is a failed kernel assertion. */
uint32_t ulPortRaiseBASEPRI(void);
uint32_t ulPortSetInterruptMaskFromISR(void);
void vPortSetBASEPRI(uint32_t ulNewMaskValue);
/* Task-level nesting critical section. */
void vPortEnterCritical(void);
void vPortExitCritical(void);
/* Requests a context switch (PendSV); it happens once no critical section holds it off. */
void vPortYield(void);
BaseType_t xPortIsInsideInterrupt(void);
/* Run-time statistics clock (the processor cycle counter). */
uint32_t ulPortGetRunTimeCounterValue(void);
/* What the idle task does when nothing can run (portIDLE_WAIT). */
void vPortWaitForInterrupt(void);
/* The tick and switch handlers the port installs on SysTick and PendSV; an image that owns SysTick
   calls xPortSysTickHandler from its own handler. */
void xPortSysTickHandler(void);
void xPortPendSVHandler(void);
/* Where configASSERT ends: the hook receives the file and line of the failed assertion. Without a
   hook (or when it returns) the port reports "FreeRTOS Assert" and halts. */
typedef void (*RtosAssertHook_t)(const char* file, int line);
void vRtosSetAssertHook(RtosAssertHook_t hook);
void vRtosAssertFailed(const char* file, int line);
/* Back to power-on state between kernel test runs. */
void vPortResetState(void);

/* ---- implemented by the kernel, called by the port ------------------------------------------- */

void vTaskSwitchContext(void);
BaseType_t xTaskIncrementTick(void);
void* pvTaskGetCurrentPortContext(void);
/* The port stores the outgoing task's context (its saved stack pointer) before switching. */
void vTaskSetCurrentPortContext(void* pvContext);

/* ---- supplied by the application (the core runtime; test support in kernel tests) ------------ */

void* pvPortMalloc(size_t xSize);
void vPortFree(void* pv);
/* Idle sleep hook: called by the idle task, with the scheduler suspended, when at least
   configEXPECTED_IDLE_TIME_BEFORE_SLEEP ticks are expected to pass with nothing to do. */
void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);

/* Called on every switch to a task, with the lowest address of its stack (the runtime moves its MPU
   stack guard there). */
typedef void (*RtosTaskSwitchedInHook_t)(StackType_t* stack_bottom);
void vRtosSetTaskSwitchedInHook(RtosTaskSwitchedInHook_t hook);

#ifdef __cplusplus
}
#endif
