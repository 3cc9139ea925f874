#pragma once
// TavoEventLoop: the single-threaded dispatcher of a service thread. Watched objects, timers, the
// tick and custom events all call back on the owner thread, one callback at a time.
#include "tavo/core/base.h"
#include "tavo/core/event_loop_link.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/semaphore.h"
#include "tavo/core/stream_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoEventLoop TavoEventLoop;

// Bits other parties raise in notification slot 2 of the owner thread.
typedef enum {
    TavoEventLoopFlagEvent = 0x00000001U,
    TavoEventLoopFlagStop = 0x00000002U,
    TavoEventLoopFlagTimer = 0x00000004U,
    TavoEventLoopFlagPending = 0x00000008U,
    TavoEventLoopFlagCustom = 0x00000010U,
    TavoEventLoopFlagAll = 0x0000001FU,
} TavoEventLoopFlag;

typedef enum {
    TavoEventLoopStateStopped = 0,
    TavoEventLoopStateRunning = 1,
} TavoEventLoopState;

typedef void (*TavoEventLoopEventCallback)(TavoEventLoopObject* object, void* context);
typedef void (*TavoEventLoopTickCallback)(void* context);
typedef void (*TavoEventLoopCustomCallback)(uint32_t events, void* context);
typedef void (*TavoEventLoopPendingCallback)(void* context);

// Binds a new loop to the calling thread.
TavoEventLoop* tavo_event_loop_alloc(void);
void tavo_event_loop_free(TavoEventLoop* loop);
void tavo_event_loop_run(TavoEventLoop* loop);
// Safe from any thread and from interrupts.
void tavo_event_loop_stop(TavoEventLoop* loop);

void tavo_event_loop_subscribe_message_queue(TavoEventLoop* loop, TavoMessageQueue* queue, TavoEventLoopEvent event,
                                             TavoEventLoopEventCallback callback, void* context);
void tavo_event_loop_subscribe_stream_buffer(TavoEventLoop* loop, TavoStreamBuffer* stream_buffer,
                                             TavoEventLoopEvent event, TavoEventLoopEventCallback callback,
                                             void* context);
void tavo_event_loop_subscribe_semaphore(TavoEventLoop* loop, TavoSemaphore* semaphore, TavoEventLoopEvent event,
                                         TavoEventLoopEventCallback callback, void* context);
void tavo_event_loop_unsubscribe(TavoEventLoop* loop, TavoEventLoopObject* object);

// A null callback switches the tick off.
void tavo_event_loop_tick_set(TavoEventLoop* loop, uint32_t interval, TavoEventLoopTickCallback callback, void* context);
void tavo_event_loop_set_custom_event_callback(TavoEventLoop* loop, TavoEventLoopCustomCallback callback, void* context);
// Safe from any thread and from interrupts; bits accumulate until the loop delivers them.
void tavo_event_loop_set_custom_event(TavoEventLoop* loop, uint32_t events);
// Queues `callback(context)` to run on the loop's thread; safe from any thread.
void tavo_event_loop_pend_callback(TavoEventLoop* loop, TavoEventLoopPendingCallback callback, void* context);

#ifdef __cplusplus
}
#endif
