#pragma once
// Kernel software timers: callbacks run in the timer service task "TimersSrv" (priority 2).
#include "tavo/core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoTimer TavoTimer;
typedef void (*TavoTimerCallback)(void* context);

typedef enum {
    TavoTimerTypeOnce = 0,
    TavoTimerTypePeriodic = 1,
} TavoTimerType;

TavoTimer* tavo_timer_alloc(TavoTimerCallback callback, TavoTimerType type, void* context);
// Starts a stopped timer or restarts a running one from now.
TavoStatus tavo_timer_start(TavoTimer* timer, uint32_t ticks);
TavoStatus tavo_timer_stop(TavoTimer* timer);

#ifdef __cplusplus
}
#endif
