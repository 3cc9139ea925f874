/*
 * Wraps a kernel static mutex, normal or recursive, in a heap block that also carries an event
 * loop link. The kernel semaphore block is the first member, so the TavoMutex pointer is passed
 * straight to the kernel as its handle. The mutex kind is not stored: each acquire and release
 * asks the kernel for the queue type and picks the plain or the recursive call. Taking the mutex
 * notifies linked loops with Out and giving it notifies them with In.
 */
#include "tavo/core/mutex.h"
#include "tavo/core/check.h"
#include "tavo/core/event_loop_link.h"
#include "tavo/core/kernel.h"
#include "tavo/core/sync_i.h"

#include <FreeRTOS.h>
#include <semphr.h>

#include <stdlib.h>

struct TavoMutex {
    StaticSemaphore_t container;
    TavoEventLoopLink event_loop_link;
};

namespace {

// The kind is read back from the kernel object, so it matches whatever alloc created. Any other
// type crashes.
bool is_recursive(TavoMutex* mutex) {
    uint8_t type = ucQueueGetQueueType(reinterpret_cast<QueueHandle_t>(mutex));
    if(type == queueQUEUE_TYPE_MUTEX) return false;
    if(type == queueQUEUE_TYPE_RECURSIVE_MUTEX) return true;
    tavo_crash(nullptr);
}

} // namespace

TavoMutex* tavo_mutex_alloc(TavoMutexType type) {
    tavo_check(!tavo_kernel_is_isr());
    TavoMutex* mutex = static_cast<TavoMutex*>(malloc(sizeof(TavoMutex)));
    SemaphoreHandle_t handle = nullptr;
    if(type == TavoMutexTypeNormal) handle = xSemaphoreCreateMutexStatic(&mutex->container);
    else if(type == TavoMutexTypeRecursive) handle = xSemaphoreCreateRecursiveMutexStatic(&mutex->container);
    else tavo_crash(nullptr);
    // Confirms that the container sits at offset zero, which every later cast of the mutex pointer
    // relies on.
    tavo_check(handle == reinterpret_cast<SemaphoreHandle_t>(mutex));
    return mutex;
}

void tavo_mutex_free(TavoMutex* mutex) {
    tavo_check(!tavo_kernel_is_isr());
    tavo_check(mutex);
    tavo_check(!mutex->event_loop_link.item_in && !mutex->event_loop_link.item_out);
    vSemaphoreDelete(reinterpret_cast<SemaphoreHandle_t>(mutex));
    free(mutex);
}

TavoStatus tavo_mutex_acquire(TavoMutex* mutex, uint32_t timeout) {
    tavo_check(mutex);
    // Mutexes cannot be taken from an interrupt, so this returns an error instead of calling the
    // kernel.
    if(tavo_kernel_is_isr()) return TavoStatusErrorISR;
    SemaphoreHandle_t handle = reinterpret_cast<SemaphoreHandle_t>(mutex);
    bool taken = is_recursive(mutex) ? xSemaphoreTakeRecursive(handle, timeout) == pdTRUE
                                     : xSemaphoreTake(handle, timeout) == pdTRUE;
    if(taken) tavo_event_loop_link_notify(&mutex->event_loop_link, TavoEventLoopEventOut);
    return tavo_sync_wait_status(taken, timeout);
}

TavoStatus tavo_mutex_release(TavoMutex* mutex) {
    tavo_check(mutex);
    if(tavo_kernel_is_isr()) return TavoStatusErrorISR;
    SemaphoreHandle_t handle = reinterpret_cast<SemaphoreHandle_t>(mutex);
    bool given = is_recursive(mutex) ? xSemaphoreGiveRecursive(handle) == pdTRUE : xSemaphoreGive(handle) == pdTRUE;
    // A give fails when the kernel refuses it, for example when the calling thread does not hold
    // the mutex.
    if(!given) return TavoStatusErrorResource;
    tavo_event_loop_link_notify(&mutex->event_loop_link, TavoEventLoopEventIn);
    return TavoStatusOk;
}

TavoThreadId tavo_mutex_get_owner(TavoMutex* mutex) {
    tavo_check(mutex);
    SemaphoreHandle_t handle = reinterpret_cast<SemaphoreHandle_t>(mutex);
    if(tavo_kernel_is_isr()) return xSemaphoreGetMutexHolderFromISR(handle);
    return xSemaphoreGetMutexHolder(handle);
}
