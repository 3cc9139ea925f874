// Queues, and on top of them semaphores, mutexes (with priority inheritance) and recursive mutexes.
// Every operation runs inside one kernel critical section; a task that must wait blocks there and
// tries again when it is woken (by the other side, or by its time-out).
#include "kernel_i.h"
#include "queue.h"

#include <string.h>

namespace {

// A queue record lives in the caller's StaticQueue_t or at the front of one heap block. `storage`
// is a ring of `length` slots of `item_size` bytes, and `count` filled slots begin at `head`.
// Semaphores and mutexes have item_size 0, so `count` alone is their state.
struct Queue {
    uint8_t* storage;
    UBaseType_t length;
    UBaseType_t item_size;
    UBaseType_t count;
    UBaseType_t head; // index of the oldest item
    KList waiting_to_send;
    KList waiting_to_receive;
    // `mutex_holder` is set when a mutex is taken and cleared when it is given back in copy_in.
    // `recursion` counts the nested takes of a recursive mutex by its holder.
    Tcb* mutex_holder;
    UBaseType_t recursion;
    const char* name;
    uint8_t type;
    bool dynamic;
};
// Static creation casts the caller's StaticQueue_t to this record, so the record must fit inside
// it.
static_assert(sizeof(Queue) <= sizeof(StaticQueue_t), "StaticQueue_t too small for the queue record");

Queue* q_of(QueueHandle_t h) { return reinterpret_cast<Queue*>(h); }
QueueHandle_t h_of(Queue* q) { return reinterpret_cast<QueueHandle_t>(q); }

bool is_mutex(const Queue* q) { return q->type == queueQUEUE_TYPE_MUTEX || q->type == queueQUEUE_TYPE_RECURSIVE_MUTEX; }

Queue* init_queue(void* memory, UBaseType_t length, UBaseType_t item_size, uint8_t* storage, uint8_t type, bool dynamic) {
    Queue* q = static_cast<Queue*>(memory);
    // Zeroing leaves count, head, holder, recursion and name empty. Only the mutex and
    // counting-semaphore creators then set `count`.
    memset(static_cast<void*>(q), 0, sizeof(Queue));
    q->storage = storage;
    q->length = length;
    q->item_size = item_size;
    q->type = type;
    q->dynamic = dynamic;
    klist_init(&q->waiting_to_send);
    klist_init(&q->waiting_to_receive);
    return q;
}

// The index is reduced modulo `length`, so callers may pass head + count unwrapped. For example,
// length 4, head 3 and count 2 give slot 1.
uint8_t* slot(Queue* q, UBaseType_t index) { return q->storage + (index % q->length) * q->item_size; }

// Stores an item; for a mutex, giving it back ends the holder's inherited priority. True when that
// calls for a switch.
bool copy_in(Queue* q, const void* item, BaseType_t position) {
    // The result is true only when giving back a mutex lowered its holder's priority. Data queues
    // always report false here.
    bool switch_required = false;
    // With no item bytes (a semaphore or mutex), nothing is copied; the shared `count++` below is
    // the whole effect.
    if(q->item_size == 0) {
        if(is_mutex(q)) {
            switch_required = kernel_priority_disinherit(q->mutex_holder);
            q->mutex_holder = nullptr;
        }
    } else if(position == queueSEND_TO_BACK) {
        // The first free slot lies `count` places after `head`.
        memcpy(slot(q, q->head + q->count), item, q->item_size);
    } else if(position == queueSEND_TO_FRONT) {
        // `head` steps back one place with wrap-around. Adding length - 1 before the modulo keeps
        // the unsigned value from going below zero: head 0 with length 4 becomes 3.
        q->head = (q->head + q->length - 1) % q->length;
        memcpy(slot(q, q->head), item, q->item_size);
    } else { // overwrite: a queue of one item
        // Overwrite is asserted only for one-slot queues, so `head` is the only slot. If an item
        // was already there, `count` stays at 1 instead of growing.
        memcpy(slot(q, q->head), item, q->item_size);
        if(q->count == 1) return false;
    }
    q->count++;
    return switch_required;
}

void copy_out(Queue* q, void* buffer, bool remove) {
    // With item_size 0 or a null buffer nothing is copied; only the head and count change when
    // `remove` is set.
    if(q->item_size != 0 && buffer != nullptr) memcpy(buffer, slot(q, q->head), q->item_size);
    if(remove) {
        q->head = (q->head + 1) % q->length;
        q->count--;
    }
}

// Overwrite always has room because it replaces the item in place rather than adding one.
bool has_room(const Queue* q, BaseType_t position) { return q->count < q->length || position == queueOVERWRITE; }

// This serves receive, peek and semaphore or mutex take. Each pass enters a critical section and
// takes an item if one is there. Otherwise the first pass records the time-out reference, later
// passes check it, and the task then blocks on waiting_to_receive in priority order. A woken task
// loops and tries again, so if another task took the item first, it blocks again for the ticks
// that remain.
BaseType_t receive(QueueHandle_t handle, void* buffer, TickType_t ticks, bool peek) {
    Queue* q = q_of(handle);
    configASSERT(q != nullptr);
    configASSERT(buffer != nullptr || q->item_size == 0);
    // A task cannot block while the scheduler is suspended, so only a zero wait is allowed then.
    configASSERT(!(ticks != 0 && xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED));
    TimeOut_t timeout;
    bool timeout_set = false;
    bool inherited = false;
    for(;;) {
        taskENTER_CRITICAL();
        if(q->count > 0) {
            copy_out(q, buffer, !peek);
            bool preempt = false;
            if(peek) {
                // The item is still there: another reader may take it.
                preempt = kernel_unblock_first(&q->waiting_to_receive);
            } else {
                // Taking a mutex makes the caller its holder and counts it in mutexes_held, which
                // kernel_priority_disinherit lowers again on give.
                if(is_mutex(q)) {
                    q->mutex_holder = kernel_current_task();
                    if(q->mutex_holder) q->mutex_holder->mutexes_held++;
                }
                // A slot or count unit has just been freed, so the most urgent blocked sender is
                // readied.
                preempt = kernel_unblock_first(&q->waiting_to_send);
            }
            kernel_yield_if(preempt);
            taskEXIT_CRITICAL();
            return pdPASS;
        }
        if(ticks == 0) {
            taskEXIT_CRITICAL();
            return errQUEUE_EMPTY;
        }
        // The reference time is taken only once a wait is really needed. A receive that succeeds
        // at once never touches it.
        if(!timeout_set) {
            vTaskSetTimeOutState(&timeout);
            timeout_set = true;
        } else if(xTaskCheckForTimeOut(&timeout, &ticks)) {
            // The holder's lent priority falls back to the higher of its base and the most urgent
            // task still waiting on this mutex.
            if(inherited) {
                kernel_priority_disinherit_after_timeout(q->mutex_holder,
                                                         kernel_highest_waiting_priority(&q->waiting_to_receive));
            }
            taskEXIT_CRITICAL();
            return errQUEUE_EMPTY;
        }
        // Before blocking on a mutex, the holder is raised to the caller's priority. `inherited`
        // stays true once any pass reports inheritance, so the time-out path knows to undo it.
        if(is_mutex(q)) inherited = kernel_priority_inherit(q->mutex_holder) || inherited;
        // The caller goes onto the wait list sorted by priority, and onto the delayed list as well
        // when `ticks` is finite.
        kernel_block_current(&q->waiting_to_receive, ticks);
        taskEXIT_CRITICAL(); // the switch happens here; back when woken or timed out
    }
}

} // namespace

extern "C" QueueHandle_t xQueueGenericCreateStatic(UBaseType_t uxQueueLength, UBaseType_t uxItemSize,
                                                   uint8_t* pucQueueStorage, StaticQueue_t* pxStaticQueue,
                                                   uint8_t ucQueueType) {
    configASSERT(uxQueueLength > 0 && pxStaticQueue != nullptr);
    // Item size and storage must come together: a zero size takes no storage, and a non-zero size
    // requires it.
    configASSERT((uxItemSize == 0) == (pucQueueStorage == nullptr));
    // The checks repeat the asserts, so builds without asserts return null instead of making a
    // zero-length queue.
    if(uxQueueLength == 0 || pxStaticQueue == nullptr) return nullptr;
    return h_of(init_queue(pxStaticQueue, uxQueueLength, uxItemSize, pucQueueStorage, ucQueueType, false));
}

extern "C" QueueHandle_t xQueueGenericCreate(UBaseType_t uxQueueLength, UBaseType_t uxItemSize, uint8_t ucQueueType) {
    configASSERT(uxQueueLength > 0);
    size_t storage = static_cast<size_t>(uxQueueLength) * uxItemSize;
    // One heap block holds the record followed by its storage, so vPortFree(q) in vQueueDelete
    // releases both.
    uint8_t* block = static_cast<uint8_t*>(pvPortMalloc(sizeof(Queue) + storage));
    if(block == nullptr) return nullptr;
    return h_of(init_queue(block, uxQueueLength, uxItemSize, uxItemSize ? block + sizeof(Queue) : nullptr,
                           ucQueueType, true));
}

extern "C" void vQueueDelete(QueueHandle_t xQueue) {
    Queue* q = q_of(xQueue);
    configASSERT(q != nullptr);
    // Tasks must not be waiting when a queue is deleted. A static queue's memory belongs to its
    // creator and is left alone.
    configASSERT(klist_empty(&q->waiting_to_send) && klist_empty(&q->waiting_to_receive));
    if(q->dynamic) vPortFree(q);
}

extern "C" BaseType_t xQueueGenericReset(QueueHandle_t xQueue, BaseType_t xNewQueue) {
    Queue* q = q_of(xQueue);
    configASSERT(q != nullptr);
    taskENTER_CRITICAL();
    // Only the items are dropped. Waiting tasks stay on their lists, and just the most urgent
    // sender is readied.
    q->count = 0;
    q->head = 0;
    if(!xNewQueue) kernel_yield_if(kernel_unblock_first(&q->waiting_to_send)); // there is room now
    taskEXIT_CRITICAL();
    return pdPASS;
}

extern "C" BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void* pvItemToQueue, TickType_t xTicksToWait,
                                        BaseType_t xCopyPosition) {
    Queue* q = q_of(xQueue);
    configASSERT(q != nullptr);
    configASSERT(pvItemToQueue != nullptr || q->item_size == 0);
    configASSERT(xCopyPosition != queueOVERWRITE || q->length == 1);
    configASSERT(!(xTicksToWait != 0 && xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED));
    // A give by any task other than the holder fails at once and leaves the count untouched.
    if(is_mutex(q)) {
        // Only the holder gives a mutex back.
        taskENTER_CRITICAL();
        bool holder = q->mutex_holder != nullptr && q->mutex_holder == kernel_current_task();
        taskEXIT_CRITICAL();
        if(!holder) return pdFAIL;
    }
    TimeOut_t timeout;
    bool timeout_set = false;
    for(;;) {
        taskENTER_CRITICAL();
        if(has_room(q, xCopyPosition)) {
            // A switch is needed if giving back a mutex lowered its holder, or if the receiver
            // readied next outranks the caller.
            bool preempt = copy_in(q, pvItemToQueue, xCopyPosition);
            if(kernel_unblock_first(&q->waiting_to_receive)) preempt = true;
            kernel_yield_if(preempt);
            taskEXIT_CRITICAL();
            return pdPASS;
        }
        if(xTicksToWait == 0) {
            taskEXIT_CRITICAL();
            return errQUEUE_FULL;
        }
        if(!timeout_set) {
            vTaskSetTimeOutState(&timeout);
            timeout_set = true;
        } else if(xTaskCheckForTimeOut(&timeout, &xTicksToWait)) {
            taskEXIT_CRITICAL();
            return errQUEUE_FULL;
        }
        // Senders wait in priority order; no priority is lent on the sending side.
        kernel_block_current(&q->waiting_to_send, xTicksToWait);
        taskEXIT_CRITICAL();
    }
}

// From an interrupt nothing blocks: a full queue gives errQUEUE_FULL. Mutexes are excluded because
// giving one needs the current task as holder. *pxHigherPriorityTaskWoken is only ever set to
// pdTRUE, never cleared.
extern "C" BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void* pvItemToQueue,
                                               BaseType_t* pxHigherPriorityTaskWoken, BaseType_t xCopyPosition) {
    Queue* q = q_of(xQueue);
    configASSERT(q != nullptr);
    configASSERT(pvItemToQueue != nullptr || q->item_size == 0);
    configASSERT(!is_mutex(q));
    BaseType_t result = errQUEUE_FULL;
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    // copy_in's result can only be true for a mutex, and mutexes are asserted out above.
    if(has_room(q, xCopyPosition)) {
        (void)copy_in(q, pvItemToQueue, xCopyPosition);
        if(kernel_unblock_first(&q->waiting_to_receive) && pxHigherPriorityTaskWoken) *pxHigherPriorityTaskWoken = pdTRUE;
        result = pdPASS;
    }
    taskEXIT_CRITICAL_FROM_ISR(mask);
    return result;
}

// A give from an interrupt is a send of no data to the back of a size-0 queue.
extern "C" BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t* pxHigherPriorityTaskWoken) {
    Queue* q = q_of(xQueue);
    configASSERT(q != nullptr && q->item_size == 0);
    return xQueueGenericSendFromISR(xQueue, nullptr, pxHigherPriorityTaskWoken, queueSEND_TO_BACK);
}

extern "C" BaseType_t xQueueReceive(QueueHandle_t xQueue, void* pvBuffer, TickType_t xTicksToWait) {
    return receive(xQueue, pvBuffer, xTicksToWait, false);
}

extern "C" BaseType_t xQueuePeek(QueueHandle_t xQueue, void* pvBuffer, TickType_t xTicksToWait) {
    return receive(xQueue, pvBuffer, xTicksToWait, true);
}

// A take has no buffer, so copy_out only advances `head` and lowers `count`.
extern "C" BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait) {
    configASSERT(xQueue != nullptr && q_of(xQueue)->item_size == 0);
    return receive(xQueue, nullptr, xTicksToWait, false);
}

// An empty queue returns pdFAIL at once; a taken item frees room for the most urgent sender.
extern "C" BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void* pvBuffer, BaseType_t* pxHigherPriorityTaskWoken) {
    Queue* q = q_of(xQueue);
    configASSERT(q != nullptr);
    configASSERT(pvBuffer != nullptr || q->item_size == 0);
    configASSERT(!is_mutex(q));
    BaseType_t result = pdFAIL;
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    if(q->count > 0) {
        copy_out(q, pvBuffer, true);
        if(kernel_unblock_first(&q->waiting_to_send) && pxHigherPriorityTaskWoken) *pxHigherPriorityTaskWoken = pdTRUE;
        result = pdPASS;
    }
    taskEXIT_CRITICAL_FROM_ISR(mask);
    return result;
}

// The item stays in place and no task is woken.
extern "C" BaseType_t xQueuePeekFromISR(QueueHandle_t xQueue, void* pvBuffer) {
    Queue* q = q_of(xQueue);
    configASSERT(q != nullptr && pvBuffer != nullptr && q->item_size != 0);
    BaseType_t result = pdFAIL;
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    if(q->count > 0) {
        copy_out(q, pvBuffer, false);
        result = pdPASS;
    }
    taskEXIT_CRITICAL_FROM_ISR(mask);
    return result;
}

extern "C" UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t xQueue) {
    configASSERT(xQueue != nullptr);
    taskENTER_CRITICAL();
    UBaseType_t n = q_of(xQueue)->count;
    taskEXIT_CRITICAL();
    return n;
}

extern "C" UBaseType_t uxQueueSpacesAvailable(const QueueHandle_t xQueue) {
    configASSERT(xQueue != nullptr);
    taskENTER_CRITICAL();
    UBaseType_t n = q_of(xQueue)->length - q_of(xQueue)->count;
    taskEXIT_CRITICAL();
    return n;
}

extern "C" UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t xQueue) {
    configASSERT(xQueue != nullptr);
    // The FromISR readers read `count` without a critical section.
    return q_of(xQueue)->count;
}

extern "C" BaseType_t xQueueIsQueueEmptyFromISR(const QueueHandle_t xQueue) {
    configASSERT(xQueue != nullptr);
    return q_of(xQueue)->count == 0 ? pdTRUE : pdFALSE;
}

extern "C" BaseType_t xQueueIsQueueFullFromISR(const QueueHandle_t xQueue) {
    configASSERT(xQueue != nullptr);
    return q_of(xQueue)->count == q_of(xQueue)->length ? pdTRUE : pdFALSE;
}

extern "C" uint8_t ucQueueGetQueueType(QueueHandle_t xQueue) { return q_of(xQueue)->type; }
extern "C" UBaseType_t uxQueueGetQueueLength(QueueHandle_t xQueue) { return q_of(xQueue)->length; }
extern "C" UBaseType_t uxQueueGetQueueItemSize(QueueHandle_t xQueue) { return q_of(xQueue)->item_size; }

// ---- semaphores and mutexes -------------------------------------------------------------------------

static Queue* make_mutex(Queue* q) {
    // For a mutex, count 1 means free and count 0 means taken. Giving back a free mutex finds no
    // room, since count equals the length of 1.
    q->count = 1; // available
    return q;
}

// A mutex is a one-slot queue with item size 0 and no storage.
extern "C" QueueHandle_t xQueueCreateMutexStatic(uint8_t ucQueueType, StaticQueue_t* pxStaticQueue) {
    configASSERT(pxStaticQueue != nullptr);
    return h_of(make_mutex(init_queue(pxStaticQueue, 1, 0, nullptr, ucQueueType, false)));
}

extern "C" QueueHandle_t xQueueCreateMutex(uint8_t ucQueueType) {
    void* block = pvPortMalloc(sizeof(Queue));
    if(block == nullptr) return nullptr;
    return h_of(make_mutex(init_queue(block, 1, 0, nullptr, ucQueueType, true)));
}

extern "C" QueueHandle_t xQueueCreateCountingSemaphoreStatic(UBaseType_t uxMaxCount, UBaseType_t uxInitialCount,
                                                             StaticQueue_t* pxStaticQueue) {
    // A counting semaphore is a size-0 queue whose length is the maximum count and whose count is
    // the current value.
    configASSERT(uxMaxCount != 0 && uxInitialCount <= uxMaxCount && pxStaticQueue != nullptr);
    // The asserts are repeated as checks, so builds without asserts return null for a zero maximum
    // or an initial count above it.
    if(uxMaxCount == 0 || uxInitialCount > uxMaxCount || pxStaticQueue == nullptr) return nullptr;
    Queue* q = init_queue(pxStaticQueue, uxMaxCount, 0, nullptr, queueQUEUE_TYPE_COUNTING_SEMAPHORE, false);
    q->count = uxInitialCount;
    return h_of(q);
}

extern "C" QueueHandle_t xQueueCreateCountingSemaphore(UBaseType_t uxMaxCount, UBaseType_t uxInitialCount) {
    configASSERT(uxMaxCount != 0 && uxInitialCount <= uxMaxCount);
    if(uxMaxCount == 0 || uxInitialCount > uxMaxCount) return nullptr;
    void* block = pvPortMalloc(sizeof(Queue));
    if(block == nullptr) return nullptr;
    Queue* q = init_queue(block, uxMaxCount, 0, nullptr, queueQUEUE_TYPE_COUNTING_SEMAPHORE, true);
    q->count = uxInitialCount;
    return h_of(q);
}

// If the caller already holds the mutex, only `recursion` grows and `count` is untouched.
// Otherwise an ordinary take follows, which may block.
extern "C" BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait) {
    Queue* q = q_of(xMutex);
    configASSERT(q != nullptr && q->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
    taskENTER_CRITICAL();
    bool mine = q->mutex_holder != nullptr && q->mutex_holder == kernel_current_task();
    if(mine) q->recursion++;
    taskEXIT_CRITICAL();
    if(mine) return pdPASS;
    BaseType_t r = receive(xMutex, nullptr, xTicksToWait, false);
    // Only the task that just became holder writes this, so it is done outside the critical
    // section.
    if(r == pdPASS) q->recursion = 1;
    return r;
}

extern "C" BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex) {
    Queue* q = q_of(xMutex);
    configASSERT(q != nullptr && q->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
    taskENTER_CRITICAL();
    bool mine = q->mutex_holder != nullptr && q->mutex_holder == kernel_current_task();
    // `recursion` is lowered only for the holder. Reaching 0 marks the last give. For example,
    // three takes need three gives before the mutex is freed.
    bool last = mine && --q->recursion == 0;
    taskEXIT_CRITICAL();
    if(!mine) return pdFAIL;
    // The final give is a real send with no wait: it clears the holder and may return the holder's
    // inherited priority.
    if(last) (void)xQueueGenericSend(xMutex, nullptr, 0, queueSEND_TO_BACK);
    return pdPASS;
}

extern "C" TaskHandle_t xQueueGetMutexHolder(QueueHandle_t xSemaphore) {
    Queue* q = q_of(xSemaphore);
    configASSERT(q != nullptr);
    taskENTER_CRITICAL();
    // Non-mutex types always report no holder.
    TaskHandle_t holder = is_mutex(q) ? handle_of(q->mutex_holder) : nullptr;
    taskEXIT_CRITICAL();
    return holder;
}

extern "C" TaskHandle_t xQueueGetMutexHolderFromISR(QueueHandle_t xSemaphore) {
    Queue* q = q_of(xSemaphore);
    configASSERT(q != nullptr);
    return is_mutex(q) ? handle_of(q->mutex_holder) : nullptr;
}

// ---- registry ---------------------------------------------------------------------------------------

extern "C" void vQueueAddToRegistry(QueueHandle_t xQueue, const char* pcQueueName) { q_of(xQueue)->name = pcQueueName; }
// Registering only stores the caller's pointer in the record, without copying the text.
// Unregistering clears it, so pcQueueGetName then returns null.
extern "C" void vQueueUnregisterQueue(QueueHandle_t xQueue) { q_of(xQueue)->name = nullptr; }
extern "C" const char* pcQueueGetName(QueueHandle_t xQueue) { return q_of(xQueue)->name; }

// Queue state lives wholly in each queue's own record, so there is nothing global to reset.
void vQueueResetState() {}
