#pragma once
// Timers whose callbacks run on an event loop's thread. Every operation belongs to that thread:
// start, restart and free only queue a request that the loop applies between callbacks.
#include "tavo/core/event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoEventLoopTimer TavoEventLoopTimer;
typedef void (*TavoEventLoopTimerCallback)(void* context);

typedef enum {
    TavoEventLoopTimerTypeOnce = 0,
    TavoEventLoopTimerTypePeriodic = 1,
} TavoEventLoopTimerType;

TavoEventLoopTimer* tavo_event_loop_timer_alloc(TavoEventLoop* loop, TavoEventLoopTimerCallback callback,
                                                TavoEventLoopTimerType type, void* context);
// The loop releases the timer when it applies the request; do not use it afterwards.
void tavo_event_loop_timer_free(TavoEventLoopTimer* timer);
void tavo_event_loop_timer_start(TavoEventLoopTimer* timer, uint32_t interval);
void tavo_event_loop_timer_restart(TavoEventLoopTimer* timer);
uint32_t tavo_event_loop_timer_get_remaining_time(const TavoEventLoopTimer* timer);
uint32_t tavo_event_loop_timer_get_interval(const TavoEventLoopTimer* timer);

#ifdef __cplusplus
}
#endif
