/*
 * Declares the records that the loop and its timer code both reach into, with their queues and
 * lists. Every member of TavoEventLoop is used only by the owner thread, except the waiting list,
 * the pending queue and the custom bits, which other threads and interrupts also touch inside
 * critical sections.
 */
#pragma once
// Records shared by the event loop and its timers.
#include "tavo/core/container/list.h"
#include "tavo/core/container/ordered_map.h"
#include "tavo/core/event_loop.h"
#include "tavo/core/event_loop_timer.h"
#include "tavo/core/thread.h"

#include <stdint.h>

// Outcome of one dispatch: Complete drops the item, Incomplete requeues a level item whose
// condition still holds, and FreeLater releases an item unsubscribed during its callback.
typedef enum {
    TavoEventLoopProcessStatusComplete = 0,
    TavoEventLoopProcessStatusIncomplete = 1,
    TavoEventLoopProcessStatusFreeLater = 2,
} TavoEventLoopProcessStatus;

// Pending action for a timer, applied by tavo_event_loop_timer_process_requests; a queued Free
// cannot be replaced by another request.
typedef enum {
    TavoEventLoopTimerRequestNone = 0,
    TavoEventLoopTimerRequestStart = 1,
    TavoEventLoopTimerRequestStop = 2,
    TavoEventLoopTimerRequestFree = 3,
} TavoEventLoopTimerRequest;

struct TavoEventLoopItem {
    TavoEventLoop* owner; // null: released once its running callback returns
    uint32_t event;       // TavoEventLoopEvent with flags
    TavoEventLoopObject* object;
    const TavoEventLoopContract* contract;
    TavoEventLoopEventCallback callback;
    void* callback_context;
    // Hook for the waiting list; an item is in that list at most once.
    tavo::ListLink waiting;
};

struct TavoEventLoopTimer {
    TavoEventLoop* owner;
    TavoEventLoopTimerCallback callback;
    void* context;
    uint32_t interval;
    uint32_t start_time;
    // Staged by start or restart and copied into interval when the Start request is applied.
    uint32_t next_interval;
    // timer_list holds the active timers sorted by remaining time; timer_queue holds the timers
    // with a request pending.
    tavo::ListLink timer_list;
    tavo::ListLink timer_queue;
    uint8_t request; // TavoEventLoopTimerRequest
    bool active;
    bool periodic;
};

typedef struct {
    TavoEventLoopPendingCallback callback;
    void* context;
} TavoEventLoopPendingQueueItem;

typedef struct {
    uint32_t interval;
    uint32_t prev_time;
    TavoEventLoopTickCallback callback;
    void* callback_context;
} TavoEventLoopTick;

typedef struct {
    uint32_t events;
    TavoEventLoopCustomCallback callback;
    void* context;
} TavoEventLoopCustom;

using TavoEventLoopTree = tavo::OrderedMap<uintptr_t, TavoEventLoopItem*>;
using TavoEventLoopWaitingList = tavo::IntrusiveList<TavoEventLoopItem, &TavoEventLoopItem::waiting>;
using TavoEventLoopTimerList = tavo::IntrusiveList<TavoEventLoopTimer, &TavoEventLoopTimer::timer_list>;
using TavoEventLoopTimerQueue = tavo::IntrusiveList<TavoEventLoopTimer, &TavoEventLoopTimer::timer_queue>;

struct TavoEventLoop {
    TavoThreadId thread_id;
    volatile uint8_t state; // TavoEventLoopState
    // Set while a callback runs so unsubscribe can defer releasing that item.
    TavoEventLoopItem* volatile current_item;
    // Maps an object's address to its single item.
    TavoEventLoopTree tree;
    TavoEventLoopWaitingList waiting_list;
    TavoEventLoopTimerList timer_list;
    TavoEventLoopTimerQueue timer_queue;
    tavo::List<TavoEventLoopPendingQueueItem> pending_queue;
    TavoEventLoopTick tick;
    TavoEventLoopCustom custom;
};

// Sets `flags` in notification slot 2 of the loop's owner thread (interrupt-safe).
void tavo_event_loop_raise(TavoEventLoop* loop, uint32_t flags);
void tavo_event_loop_check_owner(const TavoEventLoop* loop);

// Timer side, called by the loop.
void tavo_event_loop_timer_process_requests(TavoEventLoop* loop);
bool tavo_event_loop_timer_process_expired(TavoEventLoop* loop);
uint32_t tavo_event_loop_timer_get_wait_time(TavoEventLoop* loop);
