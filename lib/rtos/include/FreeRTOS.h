#pragma once
// Kernel entry header: include it before any other kernel header.
#include <stddef.h>
#include <stdint.h>

#include "FreeRTOSConfig.h"
#include "projdefs.h"
#include "portable.h"

#ifdef __cplusplus
extern "C" {
#endif

#define configSTACK_DEPTH_TYPE uint32_t
#define configRUN_TIME_COUNTER_TYPE uint32_t
typedef uint32_t EventBits_t;

/* Storage for statically created objects. The layouts are the kernel's own; only the sizes and
   alignments are fixed here so that callers can place the objects inside their own records. */
typedef struct xSTATIC_TCB {
    void* pvDummy[48];
} StaticTask_t;

typedef struct xSTATIC_QUEUE {
    void* pvDummy[28];
} StaticQueue_t;
typedef StaticQueue_t StaticSemaphore_t;

typedef struct xSTATIC_EVENT_GROUP {
    void* pvDummy[12];
} StaticEventGroup_t;

typedef struct xSTATIC_STREAM_BUFFER {
    void* pvDummy[12];
} StaticStreamBuffer_t;
typedef StaticStreamBuffer_t StaticMessageBuffer_t;

typedef struct xSTATIC_TIMER {
    void* pvDummy[14];
} StaticTimer_t;

/* Trace points, empty unless a build defines them. */
#ifndef traceTASK_SWITCHED_IN
#define traceTASK_SWITCHED_IN()
#endif
#ifndef traceTASK_SWITCHED_OUT
#define traceTASK_SWITCHED_OUT()
#endif

#ifdef __cplusplus
}
#endif
