#pragma once
// Event flags: 24 usable bits (the top byte belongs to the kernel's event group).
#include "tavo/core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoEventFlag TavoEventFlag;

TavoEventFlag* tavo_event_flag_alloc(void);
void tavo_event_flag_free(TavoEventFlag* flag);
uint32_t tavo_event_flag_set(TavoEventFlag* flag, uint32_t flags);
// Returns the bits as they were before the clear.
uint32_t tavo_event_flag_clear(TavoEventFlag* flag, uint32_t flags);
uint32_t tavo_event_flag_get(TavoEventFlag* flag);
uint32_t tavo_event_flag_wait(TavoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout);

// A one-shot completion lock: a client waits on bit 1 for a service to finish one request.
typedef TavoEventFlag* TavoApiLock;
#define TAVO_API_LOCK_EVENT 1U
#define tavo_api_lock_alloc_locked() tavo_event_flag_alloc()
#define tavo_api_lock_wait_unlock(lock) \
    tavo_event_flag_wait(lock, TAVO_API_LOCK_EVENT, TavoFlagWaitAny, TavoWaitForever)
#define tavo_api_lock_free(lock) tavo_event_flag_free(lock)
#define tavo_api_lock_unlock(lock) tavo_event_flag_set(lock, TAVO_API_LOCK_EVENT)
#define tavo_api_lock_wait_unlock_and_free(lock) \
    do {                                         \
        tavo_api_lock_wait_unlock(lock);         \
        tavo_api_lock_free(lock);                \
    } while(0)

#ifdef __cplusplus
}
#endif
