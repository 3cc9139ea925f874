#pragma once
// LVGL's operating-system types for the core runtime. The GUI library is built against this header
// (LV_USE_OS = LV_OS_CUSTOM) so that its lock, and any drawing thread, run on TavoThread/TavoMutex.
#include "tavo/core/mutex.h"
#include "tavo/core/thread.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    TavoThread* tavo_thread;
    void (*callback)(void* user_data);
    void* user_data;
} lv_thread_t;

typedef struct {
    TavoMutex* tavo_mutex;
} lv_mutex_t;

// A one-waiter binary event over thread flag 0x1 of the waiting thread.
typedef struct {
    TavoThreadId sync_thread; // the thread blocked in wait, or null
    bool sync_pending; // a signal arrived while nobody waited
} lv_thread_sync_t;

#ifdef __cplusplus
}
#endif
