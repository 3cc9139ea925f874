// LVGL's thread, mutex and thread-synchronisation functions over the core runtime.
#include "lvgl.h"

#include "tavo/core/check.h"
#include "tavo/core/kernel.h"

namespace {

// The thread flag a waiting thread reserves for its synchronisation object.
constexpr uint32_t kSyncFlag = 0x1;

// The table is indexed by lv_thread_prio_t, from lowest to highest; lv_thread_init asserts that
// the index is in range.
const TavoThreadPriority lv_prio_map[] = {
    TavoThreadPriorityLowest, // LV_THREAD_PRIO_LOWEST
    TavoThreadPriorityLow, // LV_THREAD_PRIO_LOW
    TavoThreadPriorityNormal, // LV_THREAD_PRIO_MID
    TavoThreadPriorityHigh, // LV_THREAD_PRIO_HIGH
    TavoThreadPriorityHighest, // LV_THREAD_PRIO_HIGHEST
};

// Adapts LVGL's void callback to the runtime's int32_t entry signature. The lv_thread_t is the
// context, so it must outlive the thread.
int32_t lv_thread_entry(void* context) {
    lv_thread_t* thread = static_cast<lv_thread_t*>(context);
    thread->callback(thread->user_data);
    return 0;
}

lv_result_t result_of(bool ok) { return ok ? LV_RESULT_OK : LV_RESULT_INVALID; }

} // namespace

extern "C" {

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio, void (*callback)(void*),
                           size_t stack_size, void* user_data) {
    tavo_assert(thread);
    tavo_assert(callback);
    tavo_assert((unsigned)prio < sizeof(lv_prio_map) / sizeof(lv_prio_map[0]));
    thread->callback = callback;
    thread->user_data = user_data;
    // The stack size is narrowed to uint32_t. The thread is created, its priority is set, and only
    // then is it started.
    thread->tavo_thread = tavo_thread_alloc_ex(name, (uint32_t)stack_size, lv_thread_entry, thread);
    tavo_thread_set_priority(thread->tavo_thread, lv_prio_map[prio]);
    tavo_thread_start(thread->tavo_thread);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    tavo_assert(thread);
    // Deleting a thread is not supported, and this call crashes.
    tavo_crash("TavoOsal: Cannot delete threads");
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    tavo_assert(mutex);
    mutex->tavo_mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    tavo_assert(mutex);
    // The call waits without a time limit; any status other than TavoStatusOk becomes
    // LV_RESULT_INVALID.
    return result_of(tavo_mutex_acquire(mutex->tavo_mutex, TavoWaitForever) == TavoStatusOk);
}

// Interrupts cannot block: they only get the mutex when it is free.
lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) {
    tavo_assert(mutex);
    return result_of(tavo_mutex_acquire(mutex->tavo_mutex, 0) == TavoStatusOk);
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    tavo_assert(mutex);
    return result_of(tavo_mutex_release(mutex->tavo_mutex) == TavoStatusOk);
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    tavo_assert(mutex);
    tavo_mutex_free(mutex->tavo_mutex);
    // The pointer is cleared after freeing so that it does not point at released memory.
    mutex->tavo_mutex = nullptr;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    tavo_assert(sync);
    sync->sync_thread = nullptr;
    sync->sync_pending = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    tavo_assert(sync);
    TAVO_CRITICAL_ENTER();
    // Reading and clearing the pending flag and registering the waiter happen inside one critical
    // section. Because of that, a signal arriving at any moment either finds the waiter's id or is
    // left as pending.
    bool pending = sync->sync_pending;
    sync->sync_pending = false;
    if(!pending) sync->sync_thread = tavo_thread_get_current_id();
    TAVO_CRITICAL_EXIT();
    // A signal that arrived earlier is consumed without blocking.
    if(pending) return LV_RESULT_OK;
    // The calling thread blocks until the signal sets flag 0x1 on it; an error bit in the result
    // gives LV_RESULT_INVALID.
    uint32_t flags = tavo_thread_flags_wait(kSyncFlag, TavoFlagWaitAll, TavoWaitForever);
    return result_of((flags & TavoFlagError) == 0);
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    tavo_assert(sync);
    TAVO_CRITICAL_ENTER();
    // Taking the waiter clears it, so one signal wakes one wait. With no waiter the signal is
    // stored, and several signals in a row leave a single pending one.
    TavoThreadId waiter = sync->sync_thread;
    sync->sync_thread = nullptr;
    if(waiter == nullptr) sync->sync_pending = true;
    TAVO_CRITICAL_EXIT();
    // The flag is set outside the critical section, after the shared state is already consistent.
    if(waiter) tavo_thread_flags_set(waiter, kSyncFlag);
    return LV_RESULT_OK;
}

// The critical section and thread flags work from interrupts as well.
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) { return lv_thread_sync_signal(sync); }

// There is nothing to free, because the object holds only two plain fields.
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    tavo_assert(sync);
    return LV_RESULT_OK;
}

} // extern "C"
