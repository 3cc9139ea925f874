/*
 * Declares the opaque semaphore with its allocation, timed acquire, release, and count and
 * free-space queries, plus the contract an event loop uses to watch it.
 */
#pragma once
#include "tavo/core/base.h"
#include "tavo/core/event_loop_link.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoSemaphore TavoSemaphore;

// `max_count` 1 gives a binary semaphore.
TavoSemaphore* tavo_semaphore_alloc(uint32_t max_count, uint32_t initial_count);
TavoStatus tavo_semaphore_acquire(TavoSemaphore* semaphore, uint32_t timeout);
TavoStatus tavo_semaphore_release(TavoSemaphore* semaphore);
uint32_t tavo_semaphore_get_count(TavoSemaphore* semaphore);
uint32_t tavo_semaphore_get_space(TavoSemaphore* semaphore);

extern const TavoEventLoopContract tavo_semaphore_event_loop_contract;

#ifdef __cplusplus
}
#endif
