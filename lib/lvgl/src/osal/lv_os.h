#pragma once
// Operating-system abstraction. The library only needs a mutex for its global lock; an OS port
// (LV_USE_OS == LV_OS_CUSTOM) supplies the types in LV_OS_CUSTOM_INCLUDE and the functions below.
#include "../misc/lv_types.h"

#define LV_OS_NONE 0
#define LV_OS_CUSTOM 255

#if LV_USE_OS == LV_OS_CUSTOM
#include LV_OS_CUSTOM_INCLUDE
#else
typedef int lv_mutex_t;
typedef int lv_thread_t;
typedef int lv_thread_sync_t;
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_THREAD_PRIO_LOWEST = 0,
    LV_THREAD_PRIO_LOW,
    LV_THREAD_PRIO_MID,
    LV_THREAD_PRIO_HIGH,
    LV_THREAD_PRIO_HIGHEST,
} lv_thread_prio_t;

lv_result_t lv_thread_init(lv_thread_t* thread, const char* name, lv_thread_prio_t prio, void (*callback)(void*),
                           size_t stack_size, void* user_data);
lv_result_t lv_thread_delete(lv_thread_t* thread);
lv_result_t lv_mutex_init(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex);
lv_result_t lv_mutex_unlock(lv_mutex_t* mutex);
lv_result_t lv_mutex_delete(lv_mutex_t* mutex);
lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync);

// The library's global lock: every call into the library from outside its own timers runs under it.
void lv_lock(void);
lv_result_t lv_lock_isr(void);
void lv_unlock(void);

#ifdef __cplusplus
}
#endif
