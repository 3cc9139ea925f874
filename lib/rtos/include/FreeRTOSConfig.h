#pragma once
// Kernel configuration of the Velmora updater. The runtime relies on every value here: one tick is
// one millisecond, 32 priorities, three notification slots (0 stream buffers, 1 thread flags,
// 2 event-loop flags), thread-local slot 1 holds the thread record.

#define configUSE_PREEMPTION 1
#define configUSE_TIME_SLICING 1
#define configTICK_RATE_HZ 1000
#define configMAX_PRIORITIES 32
#define configMINIMAL_STACK_SIZE 128
#define configMAX_TASK_NAME_LEN 32 /* 31 characters and the terminator */
#define configIDLE_TASK_NAME "(-_-)"
#define configIDLE_SHOULD_YIELD 1
#define configUSE_16_BIT_TICKS 0

#define configSUPPORT_STATIC_ALLOCATION 1
#define configSUPPORT_DYNAMIC_ALLOCATION 1 /* pvPortMalloc/vPortFree come from the runtime's heap */

#define configUSE_MUTEXES 1
#define configUSE_RECURSIVE_MUTEXES 1
#define configUSE_COUNTING_SEMAPHORES 1
#define configUSE_TASK_NOTIFICATIONS 1
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 3
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 2

#define configUSE_TIMERS 1
#define configTIMER_SERVICE_TASK_NAME "TimersSrv"
#define configTIMER_TASK_PRIORITY 2
#define configTIMER_QUEUE_LENGTH 32
#define configTIMER_TASK_STACK_DEPTH 256 /* words: 1024 bytes */

#define configUSE_IDLE_HOOK 0
#define configUSE_TICK_HOOK 0
#define configUSE_TICKLESS_IDLE 2 /* the runtime supplies vPortSuppressTicksAndSleep */
#define configEXPECTED_IDLE_TIME_BEFORE_SLEEP 4

#define configCHECK_FOR_STACK_OVERFLOW 0 /* the MPU guard and the stack-limit register catch it */
#define configUSE_TRACE_FACILITY 1
#define configGENERATE_RUN_TIME_STATS 1
#define portCONFIGURE_TIMER_FOR_RUN_TIME_STATS() /* the cycle counter is always running */
#define portGET_RUN_TIME_COUNTER_VALUE() ulPortGetRunTimeCounterValue()

/* Interrupts at priority 5..15 may use the FromISR calls; 0..4 are never masked by the kernel. */
#define configPRIO_BITS 4
#define configLIBRARY_LOWEST_INTERRUPT_PRIORITY 15
#define configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY 5
#define configKERNEL_INTERRUPT_PRIORITY (configLIBRARY_LOWEST_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))
#define configMAX_SYSCALL_INTERRUPT_PRIORITY (configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))

#define INCLUDE_vTaskPrioritySet 1
#define INCLUDE_uxTaskPriorityGet 1
#define INCLUDE_vTaskDelete 1
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_xTaskDelayUntil 1
#define INCLUDE_vTaskDelay 1
#define INCLUDE_xTaskGetSchedulerState 1
#define INCLUDE_xTaskGetCurrentTaskHandle 1
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#define INCLUDE_xTaskGetIdleTaskHandle 1
#define INCLUDE_eTaskGetState 1
#define INCLUDE_xTimerPendFunctionCall 1
#define INCLUDE_xTaskAbortDelay 1
#define INCLUDE_xTaskGetHandle 1
#define INCLUDE_xSemaphoreGetMutexHolder 1

/* A failed kernel assertion goes to the hook the runtime installs (its crash report). */
#ifdef __cplusplus
extern "C" {
#endif
void vRtosAssertFailed(const char* file, int line);
#ifdef __cplusplus
}
#endif
#define configASSERT(x)                                  \
    do {                                                 \
        if(!(x)) vRtosAssertFailed(__FILE__, __LINE__);  \
    } while(0)
