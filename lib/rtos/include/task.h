/*
 * Declares the task API: creation from caller storage or the heap, delays, priorities and
 * suspension, scheduler control, introspection, thread-local pointers, time-outs and the indexed
 * notification slots. It also declares the kernel entry points the port calls on each tick and
 * switch. Most notification macros are thin wrappers that fill in slot 0 or the given slot and
 * pass NULL where no previous value is wanted. Calls named FromISR are for interrupts at priority
 * 5..15, and the rest are for task context. vTaskResetState and vTaskSetStartTickCount serve tests
 * that restart the kernel or start it near the tick wrap.
 */
#pragma once
// Tasks, scheduling, delays, notifications, thread-local pointers, critical sections.
#include "FreeRTOS.h"

#ifdef __cplusplus
extern "C" {
#endif

struct tskTaskControlBlock;
typedef struct tskTaskControlBlock* TaskHandle_t;
typedef const struct tskTaskControlBlock* ConstTaskHandle_t;

// States reported by eTaskGetState and in TaskStatus_t.eCurrentState.
typedef enum { eRunning = 0, eReady, eBlocked, eSuspended, eDeleted, eInvalid } eTaskState;

// How a notify combines ulValue with the slot. eNoAction only marks it pending, eSetBits ORs it
// in, and eIncrement adds one and ignores ulValue. eSetValueWithOverwrite always stores it.
// eSetValueWithoutOverwrite stores it only when nothing is pending, otherwise the call returns
// pdFAIL.
typedef enum { eNoAction = 0, eSetBits, eIncrement, eSetValueWithOverwrite, eSetValueWithoutOverwrite } eNotifyAction;

// Filled by vTaskSetTimeOutState and read by xTaskCheckForTimeOut. The overflow count records
// tick-count wraps, so a wait spanning the 32-bit wrap is still measured correctly.
typedef struct xTIME_OUT {
    BaseType_t xOverflowCount;
    TickType_t xTimeOnEntering;
} TimeOut_t;

// One record per task from uxTaskGetSystemState or vTaskGetInfo. uxCurrentPriority exceeds
// uxBasePriority while the task inherits priority through a mutex. usStackHighWaterMark is the
// least free stack seen, in words.
typedef struct xTASK_STATUS {
    TaskHandle_t xHandle;
    const char* pcTaskName;
    UBaseType_t xTaskNumber;
    eTaskState eCurrentState;
    UBaseType_t uxCurrentPriority;
    UBaseType_t uxBasePriority;
    configRUN_TIME_COUNTER_TYPE ulRunTimeCounter;
    StackType_t* pxStackBase;
    configSTACK_DEPTH_TYPE usStackHighWaterMark;
} TaskStatus_t;

#define tskIDLE_PRIORITY ((UBaseType_t)0U)
#define tskDEFAULT_INDEX_TO_NOTIFY 0

// Suspended is 0, so the result of xTaskGetSchedulerState can't serve as a true/false "running"
// test; compare with taskSCHEDULER_RUNNING.
#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

#define taskYIELD() vTaskYield()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
// Returns the previous interrupt mask, which must be handed back to taskEXIT_CRITICAL_FROM_ISR.
// Interrupts at priority 0..4 still run inside.
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

/* ---- creation and deletion ---- */
TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* pcName, uint32_t ulStackDepth,
                               void* pvParameters, UBaseType_t uxPriority, StackType_t* puxStackBuffer,
                               StaticTask_t* pxTaskBuffer);
// Takes the task record and a stack of usStackDepth words, not bytes, from pvPortMalloc; 256 words
// is 1024 bytes. Returns pdPASS and stores the handle when pxCreatedTask isn't NULL, or returns
// errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY.
BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* pcName, configSTACK_DEPTH_TYPE usStackDepth,
                       void* pvParameters, UBaseType_t uxPriority, TaskHandle_t* pxCreatedTask);
// NULL deletes the calling task.
void vTaskDelete(TaskHandle_t xTaskToDelete);

/* ---- delays ---- */
void vTaskDelay(TickType_t xTicksToDelay);
// Wakes at *pxPreviousWakeTime + xTimeIncrement and stores that time back, so a loop keeps its
// period without drift. For example, previous 1000 and increment 10 wake at 1010 even if the work
// took 7 ticks. Returns pdFALSE without waiting when that time has already passed.
BaseType_t xTaskDelayUntil(TickType_t* pxPreviousWakeTime, TickType_t xTimeIncrement);
// Discards whether the task actually waited.
#define vTaskDelayUntil(pxPreviousWakeTime, xTimeIncrement) \
    do {                                                    \
        (void)xTaskDelayUntil(pxPreviousWakeTime, xTimeIncrement); \
    } while(0)
// Readies a task blocked in a delay or wait at once, and its wait returns as if timed out. Returns
// pdFAIL if the task wasn't blocked.
BaseType_t xTaskAbortDelay(TaskHandle_t xTask);

/* ---- priorities, state ---- */
UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask);
UBaseType_t uxTaskPriorityGetFromISR(TaskHandle_t xTask);
// The priority from creation or vTaskPrioritySet, without any raise from mutex inheritance that
// uxTaskPriorityGet would show.
UBaseType_t uxTaskBasePriorityGet(TaskHandle_t xTask);
void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority);
eTaskState eTaskGetState(TaskHandle_t xTask);
void vTaskSuspend(TaskHandle_t xTaskToSuspend);
void vTaskResume(TaskHandle_t xTaskToResume);
// Returns pdTRUE when the resumed task should run before the interrupted one; the handler then
// ends with portYIELD_FROM_ISR.
BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume);
void vTaskYield(void);

/* ---- scheduler ---- */
void vTaskStartScheduler(void);
void vTaskEndScheduler(void);
// Suspensions nest: each vTaskSuspendAll needs its own xTaskResumeAll, and only the last lets
// switches happen again. xTaskResumeAll returns pdTRUE if it already yielded. Interrupts stay
// enabled throughout.
void vTaskSuspendAll(void);
BaseType_t xTaskResumeAll(void);
BaseType_t xTaskGetSchedulerState(void);

/* ---- information ---- */
TickType_t xTaskGetTickCount(void);
TickType_t xTaskGetTickCountFromISR(void);
UBaseType_t uxTaskGetNumberOfTasks(void);
char* pcTaskGetName(TaskHandle_t xTaskToQuery);
TaskHandle_t xTaskGetHandle(const char* pcNameToQuery);
TaskHandle_t xTaskGetCurrentTaskHandle(void);
TaskHandle_t xTaskGetIdleTaskHandle(void);
// Both give the least free stack ever seen, in words. The second form returns
// configSTACK_DEPTH_TYPE, the type stack depths use here.
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask);
configSTACK_DEPTH_TYPE uxTaskGetStackHighWaterMark2(TaskHandle_t xTask);
// Fills one TaskStatus_t per task and returns how many it filled. If uxArraySize is below
// uxTaskGetNumberOfTasks, it returns 0 and fills nothing. A non-NULL pulTotalRunTime receives the
// run-time counter's total.
UBaseType_t uxTaskGetSystemState(TaskStatus_t* pxTaskStatusArray, UBaseType_t uxArraySize,
                                 configRUN_TIME_COUNTER_TYPE* pulTotalRunTime);
// xGetFreeStackSpace pdFALSE skips the stack scan, which is the slow part. Passing eInvalid as
// eState makes the call find the state itself.
void vTaskGetInfo(TaskHandle_t xTask, TaskStatus_t* pxTaskStatus, BaseType_t xGetFreeStackSpace, eTaskState eState);
configRUN_TIME_COUNTER_TYPE ulTaskGetRunTimeCounter(TaskHandle_t xTask);
configRUN_TIME_COUNTER_TYPE ulTaskGetIdleRunTimeCounter(void);
UBaseType_t uxTaskGetTaskNumber(TaskHandle_t xTask);
void vTaskSetTaskNumber(TaskHandle_t xTask, UBaseType_t uxHandle);

/* ---- thread-local storage ---- */
void vTaskSetThreadLocalStoragePointer(TaskHandle_t xTaskToSet, BaseType_t xIndex, void* pvValue);
// xIndex must be below configNUM_THREAD_LOCAL_STORAGE_POINTERS, here 2, and the configuration
// gives slot 1 to the thread record. A NULL task means the calling one.
void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t xTaskToQuery, BaseType_t xIndex);

/* ---- time-outs ---- */
void vTaskSetTimeOutState(TimeOut_t* pxTimeOut);
// Takes the TimeOut_t from vTaskSetTimeOutState and the remaining wait. Returns pdTRUE once the
// wait has run out. Otherwise it returns pdFALSE and lowers *pxTicksToWait by the ticks passed:
// wait 100, checked 30 ticks later, leaves 70. portMAX_DELAY never runs out.
BaseType_t xTaskCheckForTimeOut(TimeOut_t* pxTimeOut, TickType_t* pxTicksToWait);

/* ---- notifications (slots 0 .. configTASK_NOTIFICATION_ARRAY_ENTRIES-1) ---- */
BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify, uint32_t ulValue,
                              eNotifyAction eAction, uint32_t* pulPreviousNotificationValue);
// pxHigherPriorityTaskWoken is only ever set to pdTRUE, when the notified task outranks the
// interrupted one, so initialise it to pdFALSE.
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify, uint32_t ulValue,
                                     eNotifyAction eAction, uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken);
void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken);
// Clears ulBitsToClearOnEntry only if nothing is pending, then waits up to xTicksToWait. It stores
// the value as it was before the exit clear in *pulNotificationValue, then clears
// ulBitsToClearOnExit. Returns pdFALSE on time-out.
BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait);
// Uses the slot as a counting semaphore and returns the value before taking. xClearCountOnExit
// pdTRUE zeroes the value, pdFALSE subtracts one. A return of 0 means the wait timed out.
uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit, TickType_t xTicksToWait);
// Clears only the pending flag and returns pdPASS if one was pending; the value stays.
BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear);
// Clears ulBitsToClear and returns the value before clearing, so passing 0 just reads it.
uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear, uint32_t ulBitsToClear);

// The forms without "Indexed" target slot 0, which the configuration gives to stream buffers. The
// Indexed forms take a slot below configTASK_NOTIFICATION_ARRAY_ENTRIES (3).
#define xTaskNotify(xTaskToNotify, ulValue, eAction) \
    xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), NULL)
#define xTaskNotifyIndexed(xTaskToNotify, uxIndexToNotify, ulValue, eAction) \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL)
#define xTaskNotifyAndQuery(xTaskToNotify, ulValue, eAction, pulPreviousNotifyValue) \
    xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), (pulPreviousNotifyValue))
#define xTaskNotifyAndQueryIndexed(xTaskToNotify, uxIndexToNotify, ulValue, eAction, pulPreviousNotifyValue) \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), (pulPreviousNotifyValue))
#define xTaskNotifyFromISR(xTaskToNotify, ulValue, eAction, pxHigherPriorityTaskWoken) \
    xTaskGenericNotifyFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), NULL, \
                              (pxHigherPriorityTaskWoken))
#define xTaskNotifyIndexedFromISR(xTaskToNotify, uxIndexToNotify, ulValue, eAction, pxHigherPriorityTaskWoken) \
    xTaskGenericNotifyFromISR((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL, \
                              (pxHigherPriorityTaskWoken))
#define xTaskNotifyAndQueryFromISR(xTaskToNotify, ulValue, eAction, pulPreviousNotificationValue, \
                                   pxHigherPriorityTaskWoken) \
    xTaskGenericNotifyFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), \
                              (pulPreviousNotificationValue), (pxHigherPriorityTaskWoken))
#define xTaskNotifyAndQueryIndexedFromISR(xTaskToNotify, uxIndexToNotify, ulValue, eAction, \
                                          pulPreviousNotificationValue, pxHigherPriorityTaskWoken) \
    xTaskGenericNotifyFromISR((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), \
                              (pulPreviousNotificationValue), (pxHigherPriorityTaskWoken))
#define xTaskNotifyWait(ulBitsToClearOnEntry, ulBitsToClearOnExit, pulNotificationValue, xTicksToWait) \
    xTaskGenericNotifyWait(tskDEFAULT_INDEX_TO_NOTIFY, (ulBitsToClearOnEntry), (ulBitsToClearOnExit), \
                           (pulNotificationValue), (xTicksToWait))
#define xTaskNotifyWaitIndexed(uxIndexToWaitOn, ulBitsToClearOnEntry, ulBitsToClearOnExit, pulNotificationValue, \
                               xTicksToWait) \
    xTaskGenericNotifyWait((uxIndexToWaitOn), (ulBitsToClearOnEntry), (ulBitsToClearOnExit), \
                           (pulNotificationValue), (xTicksToWait))
// ulValue is 0 because eIncrement ignores it. Paired with ulTaskNotifyTake, this acts as a
// lightweight semaphore.
#define xTaskNotifyGive(xTaskToNotify) \
    xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (0), eIncrement, NULL)
#define xTaskNotifyGiveIndexed(xTaskToNotify, uxIndexToNotify) \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (0), eIncrement, NULL)
#define vTaskNotifyGiveFromISR(xTaskToNotify, pxHigherPriorityTaskWoken) \
    vTaskGenericNotifyGiveFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (pxHigherPriorityTaskWoken))
#define vTaskNotifyGiveIndexedFromISR(xTaskToNotify, uxIndexToNotify, pxHigherPriorityTaskWoken) \
    vTaskGenericNotifyGiveFromISR((xTaskToNotify), (uxIndexToNotify), (pxHigherPriorityTaskWoken))
#define ulTaskNotifyTake(xClearCountOnExit, xTicksToWait) \
    ulTaskGenericNotifyTake((tskDEFAULT_INDEX_TO_NOTIFY), (xClearCountOnExit), (xTicksToWait))
#define ulTaskNotifyTakeIndexed(uxIndexToWaitOn, xClearCountOnExit, xTicksToWait) \
    ulTaskGenericNotifyTake((uxIndexToWaitOn), (xClearCountOnExit), (xTicksToWait))
#define xTaskNotifyStateClear(xTask) xTaskGenericNotifyStateClear((xTask), (tskDEFAULT_INDEX_TO_NOTIFY))
#define xTaskNotifyStateClearIndexed(xTask, uxIndexToClear) xTaskGenericNotifyStateClear((xTask), (uxIndexToClear))
#define ulTaskNotifyValueClear(xTask, ulBitsToClear) \
    ulTaskGenericNotifyValueClear((xTask), (tskDEFAULT_INDEX_TO_NOTIFY), (ulBitsToClear))
#define ulTaskNotifyValueClearIndexed(xTask, uxIndexToClear, ulBitsToClear) \
    ulTaskGenericNotifyValueClear((xTask), (uxIndexToClear), (ulBitsToClear))

/* ---- application hooks (static allocation of the kernel's own tasks) ---- */
void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer, StackType_t** ppxIdleTaskStackBuffer,
                                   uint32_t* pulIdleTaskStackSize);
// Required because static allocation is on. Each hook returns the record, the stack and its size
// in words; the configuration sets 256 words for the timer task.
void vApplicationGetTimerTaskMemory(StaticTask_t** ppxTimerTaskTCBBuffer, StackType_t** ppxTimerTaskStackBuffer,
                                    uint32_t* pulTimerTaskStackSize);

/* ---- kernel-internal, used by the other kernel units and the port ---- */
BaseType_t xTaskIncrementTick(void);
// The port calls xTaskIncrementTick on each SysTick, which returns pdTRUE when a switch is due,
// and calls vTaskSwitchContext from PendSV to choose the next task.
void vTaskSwitchContext(void);
// Returns the context that pvPortCreateTaskContext produced or vTaskSetCurrentPortContext last
// stored for the chosen task; the port resumes from it.
void* pvTaskGetCurrentPortContext(void);
/* Puts the kernel back to its state before the first task was created (simulator resets). */
void vTaskResetState(void);
/* The tick count the next vTaskStartScheduler starts from instead of 0 (until the next reset), so that
   tests can run through the 32-bit wrap of the tick count. */
void vTaskSetStartTickCount(TickType_t xTicks);

#ifdef __cplusplus
}
#endif
