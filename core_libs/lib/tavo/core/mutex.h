/*
 * Declares the opaque mutex with normal and recursive kinds, a timed acquire, release, and an
 * owner query that returns the holding thread's id.
 */
#pragma once
#include "tavo/core/base.h"
#include "tavo/core/thread.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoMutex TavoMutex;

typedef enum {
    TavoMutexTypeNormal = 0,
    TavoMutexTypeRecursive = 1,
} TavoMutexType;

TavoMutex* tavo_mutex_alloc(TavoMutexType type);
void tavo_mutex_free(TavoMutex* mutex);
TavoStatus tavo_mutex_acquire(TavoMutex* mutex, uint32_t timeout);
TavoStatus tavo_mutex_release(TavoMutex* mutex);
TavoThreadId tavo_mutex_get_owner(TavoMutex* mutex);

#ifdef __cplusplus
}
#endif
