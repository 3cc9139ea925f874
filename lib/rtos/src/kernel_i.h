#pragma once
// Record layouts and helpers shared by the kernel units (tasks, queues, event groups, stream
// buffers, timers). Not for use outside lib/rtos.
#include "FreeRTOS.h"
#include "task.h"

struct KList;

// A node of an intrusive doubly linked list; `key` orders sorted lists (wake tick, priority key).
struct KNode {
    KNode* next = nullptr;
    KNode* prev = nullptr;
    KList* list = nullptr;
    void* owner = nullptr;
    uint64_t key = 0;
};

struct KList {
    KNode end; // sentinel: end.next is the first node, end.prev the last
    uint32_t count = 0;
};

void klist_init(KList* list);
void klist_push_back(KList* list, KNode* node);
// Inserts after every node whose key is less than or equal to `node->key` (FIFO among equals).
void klist_insert_sorted(KList* list, KNode* node);
void klist_remove(KNode* node);
inline bool klist_empty(const KList* list) { return list->count == 0; }
inline KNode* klist_first(KList* list) { return list->count ? list->end.next : nullptr; }

enum class TaskRunState : uint8_t { Ready, Blocked, Suspended, Deleted };

enum : uint8_t { kNotifyNotWaiting = 0, kNotifyWaiting = 1, kNotifyReceived = 2 };

struct Tcb {
    KNode state_node; // ready, delayed, suspended, pending-ready or termination list
    KNode event_node; // wait list of a queue, semaphore or event group
    KNode all_node;   // the list of every existing task
    StackType_t* stack;
    uint32_t stack_depth; // in words
    UBaseType_t priority;
    UBaseType_t base_priority;
    UBaseType_t mutexes_held;
    UBaseType_t task_number;
    TaskRunState run_state;
    bool delayed;       // on the delayed list (a finite wait)
    bool dynamic;       // TCB and stack come from pvPortMalloc
    bool delay_aborted; // xTaskAbortDelay ended the wait
    uint8_t notify_state[configTASK_NOTIFICATION_ARRAY_ENTRIES];
    uint32_t notify_value[configTASK_NOTIFICATION_ARRAY_ENTRIES];
    void* tls[configNUM_THREAD_LOCAL_STORAGE_POINTERS];
    configRUN_TIME_COUNTER_TYPE run_time;
    void* port_context;
    // Event-group wait: what the task waits for, and what the setter found.
    EventBits_t event_wait_bits;
    uint8_t event_wait_options;
    bool event_released; // released by a set (true) rather than by the time-out
    EventBits_t event_result;
    char name[configMAX_TASK_NAME_LEN];
};
static_assert(sizeof(Tcb) <= sizeof(StaticTask_t), "StaticTask_t too small for the task record");

inline Tcb* tcb_of(TaskHandle_t handle) { return reinterpret_cast<Tcb*>(handle); }
inline TaskHandle_t handle_of(Tcb* tcb) { return reinterpret_cast<TaskHandle_t>(tcb); }

// ---- services of tasks.cpp for the other kernel units (all called inside a critical section) ----
Tcb* kernel_current_task();
bool kernel_scheduler_running();
// Blocks the running task: on `wait_list` (priority order) when not null, and for `ticks`
// (portMAX_DELAY: no limit). Requests the switch; it happens when the critical section ends.
void kernel_block_current(KList* wait_list, TickType_t ticks);
// Same, but the wait list keeps arrival order (event groups).
void kernel_block_current_fifo(KList* wait_list, TickType_t ticks);
// Makes a blocked task ready (leaving its wait list and the delayed list); true when it should
// preempt the running task.
bool kernel_unblock(Tcb* task);
// Unblocks the first task on a wait list, if any; true when it should preempt the running task.
bool kernel_unblock_first(KList* wait_list);
// Priority inheritance of mutexes.
bool kernel_priority_inherit(Tcb* holder);
bool kernel_priority_disinherit(Tcb* holder);
void kernel_priority_disinherit_after_timeout(Tcb* holder, UBaseType_t highest_waiting_priority);
// Highest priority among the tasks on a wait list (tskIDLE_PRIORITY when empty).
UBaseType_t kernel_highest_waiting_priority(KList* wait_list);
void kernel_yield_if(bool switch_required);

// ---- timers.cpp ----
void kernel_create_timer_task();
void vTimerResetState();
void vQueueResetState();
// The 64-bit tick count behind xTaskGetTickCount.
uint64_t kernel_ticks64();
