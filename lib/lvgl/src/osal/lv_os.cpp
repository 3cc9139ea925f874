/*
 * Builds the library lock on the mutex in the global state when an OS is configured. Without an OS
 * it supplies no-op versions instead. In those, thread creation and deletion return
 * LV_RESULT_INVALID, and every mutex and sync call returns LV_RESULT_OK without waiting.
 */
#include "lv_os.h"

#include "../core/lv_global.h"

#if LV_USE_OS != LV_OS_NONE
void lv_lock(void) { lv_mutex_lock(&lv_global()->lock); }
// Interrupt-context variant that returns whatever the port's lv_mutex_lock_isr reports.
lv_result_t lv_lock_isr(void) { return lv_mutex_lock_isr(&lv_global()->lock); }
void lv_unlock(void) { lv_mutex_unlock(&lv_global()->lock); }
#else
// Without an OS everything runs in one thread: the lock and the synchronisation have nothing to do.
void lv_lock(void) {}
lv_result_t lv_lock_isr(void) { return LV_RESULT_OK; }
void lv_unlock(void) {}

// No thread can be started without an OS, so callers get LV_RESULT_INVALID and the callback never
// runs.
lv_result_t lv_thread_init(lv_thread_t*, const char*, lv_thread_prio_t, void (*)(void*), size_t, void*) {
    return LV_RESULT_INVALID;
}
lv_result_t lv_thread_delete(lv_thread_t*) { return LV_RESULT_INVALID; }
lv_result_t lv_mutex_init(lv_mutex_t*) { return LV_RESULT_OK; }
lv_result_t lv_mutex_lock(lv_mutex_t*) { return LV_RESULT_OK; }
lv_result_t lv_mutex_lock_isr(lv_mutex_t*) { return LV_RESULT_OK; }
lv_result_t lv_mutex_unlock(lv_mutex_t*) { return LV_RESULT_OK; }
lv_result_t lv_mutex_delete(lv_mutex_t*) { return LV_RESULT_OK; }
lv_result_t lv_thread_sync_init(lv_thread_sync_t*) { return LV_RESULT_OK; }
lv_result_t lv_thread_sync_wait(lv_thread_sync_t*) { return LV_RESULT_OK; }
lv_result_t lv_thread_sync_signal(lv_thread_sync_t*) { return LV_RESULT_OK; }
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t*) { return LV_RESULT_OK; }
lv_result_t lv_thread_sync_delete(lv_thread_sync_t*) { return LV_RESULT_OK; }
#endif
