// Tasks and the scheduler: ready lists per priority, the delayed list ordered by a 64-bit wake tick
// (so the 32-bit tick count may wrap without a second list), scheduler suspension, notifications,
// thread-local pointers, priority inheritance and the idle task.
#include "kernel_i.h"

#include <string.h>

namespace {

// New stacks are filled with this byte; the high-water mark counts how many bytes from the stack's
// start still hold it.
constexpr uint8_t kStackFill = 0xA5;

// The one scheduler record. Each priority has its own FIFO ready list, and the task picked to run
// is the head of the highest non-empty one.
struct Scheduler {
    KList ready[configMAX_PRIORITIES];
    // The mask is built with 1u << priority and scanned with a 32-bit count of leading zeros, so
    // it covers at most 32 priorities.
    uint32_t ready_bits;  // bit p set: ready[p] is not empty
    KList delayed;        // finite waits, by wake tick
    KList pending_ready;  // readied while the scheduler was suspended
    KList suspended;      // vTaskSuspend
    KList terminating;    // deleted themselves; the idle task frees dynamic ones
    KList all;            // every task that exists
    Tcb* current;
    // `ticks` is the full 64-bit count; callers outside the kernel receive its low TickType_t
    // part.
    uint64_t ticks;
    TickType_t start_ticks; // where vTaskStartScheduler sets `ticks`
    // `suspended_depth` is the nesting depth of vTaskSuspendAll; any value above 0 means the
    // scheduler is suspended.
    UBaseType_t suspended_depth;
    bool running;
    bool yield_pending;
    bool rotate_current; // the running task goes behind its equals at the next switch
    // `pended_ticks` holds ticks that arrived while suspended; xTaskResumeAll replays them.
    TickType_t pended_ticks;
    UBaseType_t task_count;
    UBaseType_t next_task_number;
    Tcb* idle;
    configRUN_TIME_COUNTER_TYPE switched_in_at;
    RtosTaskSwitchedInHook_t switched_in_hook;
};

Scheduler s;
bool s_initialised = false;

// Calling this again does nothing. Task creation calls it, so tasks made before the scheduler
// starts already find the lists in place.
void init_lists() {
    if(s_initialised) return;
    for(KList& l : s.ready) klist_init(&l);
    klist_init(&s.delayed);
    klist_init(&s.pending_ready);
    klist_init(&s.suspended);
    klist_init(&s.terminating);
    klist_init(&s.all);
    s_initialised = true;
}

// Each node's owner is set to its task in init_task.
Tcb* owner(KNode* node) { return static_cast<Tcb*>(node->owner); }

// Tasks join at the tail, so tasks of equal priority take turns in arrival order.
void add_ready(Tcb* t) {
    t->run_state = TaskRunState::Ready;
    klist_push_back(&s.ready[t->priority], &t->state_node);
    s.ready_bits |= 1u << t->priority;
}

// The list is recognised as a ready list by its address range, and its bit is cleared once it
// empties. `delayed` is cleared whatever list the task left.
void leave_state_list(Tcb* t) {
    KList* list = t->state_node.list;
    if(list == nullptr) return;
    klist_remove(&t->state_node);
    if(list >= &s.ready[0] && list < &s.ready[configMAX_PRIORITIES] && list->count == 0) {
        s.ready_bits &= ~(1u << (list - &s.ready[0]));
    }
    t->delayed = false;
}

// This counts leading zeros: ready_bits 0b10010 gives 27 and so priority 4. With no bits set the
// builtin is undefined, so callers must ensure a task is ready.
UBaseType_t top_ready_priority() { return 31u - static_cast<UBaseType_t>(__builtin_clz(s.ready_bits)); }

// A null handle stands for the calling task.
Tcb* resolve(TaskHandle_t handle) { return handle ? tcb_of(handle) : s.current; }

// Before the scheduler starts the current task leaves when it is deleted or suspended: the most
// urgent ready task takes its place, or none.
void current_left_before_start(const Tcb* t) {
    // Once the scheduler runs, vTaskSwitchContext picks the next task instead.
    if(s.running || t != s.current) return;
    s.current = s.ready_bits != 0 ? owner(klist_first(&s.ready[top_ready_priority()])) : nullptr;
}

// Only a strictly higher priority preempts; equal priorities wait for a slice or a yield.
bool preempts_current(const Tcb* t) { return s.current != nullptr && t->priority > s.current->priority; }

// Takes `t` off its state list to the ready list, or to the pending list while the scheduler is
// suspended; true, with a yield pended, when it outranks the running task.
bool make_ready(Tcb* t) {
    leave_state_list(t);
    if(s.suspended_depth != 0) {
        t->run_state = TaskRunState::Ready;
        // While suspended, the task waits on pending_ready through its state node; xTaskResumeAll
        // moves it onto the ready lists.
        klist_push_back(&s.pending_ready, &t->state_node);
    } else {
        add_ready(t);
    }
    bool preempt = preempts_current(t);
    if(preempt) s.yield_pending = true;
    return preempt;
}

// The running task leaves its ready list and goes on `wait_list` through its event node. Its state
// node goes on the delayed list when the wait is finite, and a yield is requested. Callers hold a
// critical section around this.
void block_current(KList* wait_list, TickType_t ticks, bool by_priority) {
    Tcb* t = s.current;
    configASSERT(t != nullptr && s.running);
    leave_state_list(t);
    if(wait_list != nullptr) {
        // The key is inverted so that ascending order puts urgent tasks first. With 5 priorities,
        // priority 4 gets key 1 and priority 1 gets key 4.
        t->event_node.key = configMAX_PRIORITIES - t->priority;
        if(by_priority) klist_insert_sorted(wait_list, &t->event_node);
        else klist_push_back(wait_list, &t->event_node);
    }
    t->run_state = TaskRunState::Blocked;
    t->delay_aborted = false;
    // A portMAX_DELAY wait puts the task on no state list, so only an explicit unblock ends it.
    if(ticks != portMAX_DELAY) {
        // The wake tick is 64-bit, so it never wraps. A tick count of 0xFFFFFFF0 plus 0x20 gives
        // 0x100000010, still after now.
        t->state_node.key = s.ticks + ticks;
        klist_insert_sorted(&s.delayed, &t->state_node);
        t->delayed = true;
    }
    portYIELD_WITHIN_API();
}

// Returns 0 unless the idle task runs alone, with nothing else ready and no pended ticks.
// Otherwise it returns the ticks until the first delayed wake, or portMAX_DELAY when nothing is
// delayed.
uint64_t expected_idle_ticks() {
    if(s.current == nullptr || s.current->priority > tskIDLE_PRIORITY) return 0;
    if(s.ready[tskIDLE_PRIORITY].count > 1 || (s.ready_bits & ~1u) != 0) return 0;
    if(s.pended_ticks != 0) return 0;
    if(klist_empty(&s.delayed)) return portMAX_DELAY;
    uint64_t wake = klist_first(&s.delayed)->key;
    // A wake tick already reached gives 0.
    return wake > s.ticks ? wake - s.ticks : 0;
}

// One task is unlinked per critical section and freed outside it. Static tasks are only unlinked,
// since their memory belongs to their creator.
void free_terminated_tasks() {
    for(;;) {
        taskENTER_CRITICAL();
        KNode* n = klist_first(&s.terminating);
        Tcb* t = n ? owner(n) : nullptr;
        if(t) klist_remove(n);
        taskEXIT_CRITICAL();
        if(t == nullptr) return;
        if(t->dynamic) {
            vPortFree(t->stack);
            vPortFree(t);
        }
    }
}

void idle_task(void*) {
    for(;;) {
        free_terminated_tasks();
#if configIDLE_SHOULD_YIELD
        // Other tasks at idle priority get the core before the idle task does its own work.
        if(s.ready[tskIDLE_PRIORITY].count > 1) {
            vTaskYield();
            continue;
        }
#endif
        if(expected_idle_ticks() >= configEXPECTED_IDLE_TIME_BEFORE_SLEEP) {
            // The check is repeated with the scheduler suspended, since a task may have become
            // ready in between. The sleep length is clamped to portMAX_DELAY to fit TickType_t.
            vTaskSuspendAll();
            uint64_t expected = expected_idle_ticks();
            if(expected >= configEXPECTED_IDLE_TIME_BEFORE_SLEEP) {
                portSUPPRESS_TICKS_AND_SLEEP(static_cast<TickType_t>(expected > portMAX_DELAY ? portMAX_DELAY : expected));
            }
            (void)xTaskResumeAll();
        }
        // Nothing else can run: the core sleeps until the next interrupt.
        if(s.ready[tskIDLE_PRIORITY].count <= 1) portIDLE_WAIT();
    }
}

// Clamps the priority, zeroes the control block, fills the stack, copies the name and builds the
// port context. Then, in one critical section, it registers the task and makes it ready.
Tcb* init_task(TaskFunction_t code, const char* name, uint32_t depth, void* params, UBaseType_t priority,
               StackType_t* stack, void* tcb_memory, bool dynamic) {
    init_lists();
    configASSERT(priority < configMAX_PRIORITIES);
    if(priority >= configMAX_PRIORITIES) priority = configMAX_PRIORITIES - 1;
    Tcb* t = static_cast<Tcb*>(tcb_memory);
    memset(static_cast<void*>(t), 0, sizeof(Tcb));
    t->state_node.owner = t;
    t->event_node.owner = t;
    t->all_node.owner = t;
    t->dynamic = dynamic;
    t->stack = stack;
    t->stack_depth = depth;
    memset(stack, kStackFill, depth * sizeof(StackType_t));
    if(name != nullptr) {
        // Longer names are cut to configMAX_TASK_NAME_LEN - 1 characters and always end with a
        // terminator.
        strncpy(t->name, name, configMAX_TASK_NAME_LEN - 1);
        t->name[configMAX_TASK_NAME_LEN - 1] = '\0';
    }
    t->priority = t->base_priority = priority;
    t->port_context = pvPortCreateTaskContext(t->name, stack, depth, code, params);

    taskENTER_CRITICAL();
    // Task numbers start at 1 and count up with each creation.
    t->task_number = ++s.next_task_number;
    klist_push_back(&s.all, &t->all_node);
    s.task_count++;
    add_ready(t);
    // Before the scheduler starts, the current task is the most urgent one created so far (the
    // later of equals): the task that will run first exists from its creation on.
    if(!s.running && (s.current == nullptr || t->priority >= s.current->priority)) s.current = t;
    // After start, a new task that outranks its creator takes the core at once.
    bool switch_now = s.running && preempts_current(t);
    taskEXIT_CRITICAL();
    if(switch_now) portYIELD_WITHIN_API();
    return t;
}

// A notified task must not also be on an event list. With `woken` (interrupt use) the need to
// switch is reported; otherwise the switch is requested right away.
void notify_unblock(Tcb* t, BaseType_t* woken) {
    configASSERT(t->event_node.list == nullptr);
    bool preempt = kernel_unblock(t);
    if(woken != nullptr) {
        if(preempt) *woken = pdTRUE;
    } else if(preempt) {
        portYIELD_WITHIN_API();
    }
}

// `previous` receives the value before the action. The state becomes received whatever happened
// before.
BaseType_t apply_notify(Tcb* t, UBaseType_t index, uint32_t value, eNotifyAction action, uint32_t* previous,
                        BaseType_t* woken) {
    configASSERT(index < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    BaseType_t result = pdPASS;
    if(previous) *previous = t->notify_value[index];
    uint8_t before = t->notify_state[index];
    t->notify_state[index] = kNotifyReceived;
    switch(action) {
    case eSetBits: t->notify_value[index] |= value; break;
    case eIncrement: t->notify_value[index]++; break;
    case eSetValueWithOverwrite: t->notify_value[index] = value; break;
    case eSetValueWithoutOverwrite:
        // Without overwrite the call fails when an earlier notification is still unread, and the
        // value keeps that earlier one.
        if(before != kNotifyReceived) t->notify_value[index] = value;
        else result = pdFAIL;
        break;
    case eNoAction: break;
    }
    // Only a task that waits on this index and is still blocked gets woken.
    if(before == kNotifyWaiting && t->run_state == TaskRunState::Blocked) notify_unblock(t, woken);
    return result;
}

} // namespace

// ---- services for the other kernel units ----------------------------------------------------------

Tcb* kernel_current_task() { return s.current; }
bool kernel_scheduler_running() { return s.running; }
void kernel_block_current(KList* wait_list, TickType_t ticks) { block_current(wait_list, ticks, true); }
void kernel_block_current_fifo(KList* wait_list, TickType_t ticks) { block_current(wait_list, ticks, false); }

// The task leaves any wait list, then make_ready takes it off the delayed list too. The result
// says whether it outranks the running task.
bool kernel_unblock(Tcb* t) {
    klist_remove(&t->event_node);
    return make_ready(t);
}

// The first waiter is the most urgent, and the oldest among equals, thanks to the inverted keys.
bool kernel_unblock_first(KList* wait_list) {
    KNode* n = klist_first(wait_list);
    return n ? kernel_unblock(owner(n)) : false;
}

void kernel_yield_if(bool switch_required) {
    if(switch_required) portYIELD_WITHIN_API();
}

UBaseType_t kernel_highest_waiting_priority(KList* wait_list) {
    KNode* n = klist_first(wait_list);
    // An empty wait list yields idle priority, so a holder then falls back to its base.
    return n ? owner(n)->priority : tskIDLE_PRIORITY;
}

// A ready task moves to the list of its new priority, and a waiting task is re-sorted in its wait
// list. The delayed list is keyed by tick and stays as it is.
static void change_effective_priority(Tcb* t, UBaseType_t priority) {
    if(t->priority == priority) return;
    bool in_ready = t->state_node.list == &s.ready[t->priority];
    if(in_ready) leave_state_list(t);
    t->priority = priority;
    if(t->event_node.list != nullptr) {
        KList* wait_list = t->event_node.list;
        klist_remove(&t->event_node);
        t->event_node.key = configMAX_PRIORITIES - priority;
        klist_insert_sorted(wait_list, &t->event_node);
    }
    if(in_ready) add_ready(t);
}

bool kernel_priority_inherit(Tcb* holder) {
    if(holder == nullptr || s.current == nullptr) return false;
    // The holder is raised only if it is below the caller. The result is also true when its base
    // is below the caller, meaning it already runs on a lent level.
    if(holder->priority < s.current->priority) {
        change_effective_priority(holder, s.current->priority);
        return true;
    }
    return holder->base_priority < s.current->priority;
}

bool kernel_priority_disinherit(Tcb* holder) {
    if(holder == nullptr) return false;
    configASSERT(holder->mutexes_held > 0);
    holder->mutexes_held--;
    // The base returns only when the last mutex held is given back, since another held mutex may
    // have lent the raised level.
    if(holder->priority != holder->base_priority && holder->mutexes_held == 0) {
        change_effective_priority(holder, holder->base_priority);
        return true;
    }
    return false;
}

void kernel_priority_disinherit_after_timeout(Tcb* holder, UBaseType_t highest_waiting_priority) {
    if(holder == nullptr) return;
    // The target is the higher of the base and the most urgent waiter left: base 1 and a waiter at
    // 3 give 3.
    UBaseType_t target = highest_waiting_priority > holder->base_priority ? highest_waiting_priority : holder->base_priority;
    // Only a holder of this one mutex can be lowered safely: others may need the inherited level.
    if(holder->priority != target && holder->mutexes_held == 1) {
        bool was_running = holder == s.current;
        change_effective_priority(holder, target);
        // If the holder itself is running, a yield lets any task that now outranks it run.
        if(was_running) portYIELD_WITHIN_API();
    }
}

void* pvTaskIncrementMutexHeldCount(void) {
    // Counts a mutex for the running task and returns that task as its holder.
    if(s.current) s.current->mutexes_held++;
    return s.current;
}

// ---- creation and deletion ------------------------------------------------------------------------

extern "C" TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* pcName, uint32_t ulStackDepth,
                                          void* pvParameters, UBaseType_t uxPriority, StackType_t* puxStackBuffer,
                                          StaticTask_t* pxTaskBuffer) {
    configASSERT(puxStackBuffer != nullptr && pxTaskBuffer != nullptr && pxTaskCode != nullptr);
    configASSERT(ulStackDepth > 0);
    // The asserts are repeated as checks, so builds without asserts return null for missing
    // buffers.
    if(puxStackBuffer == nullptr || pxTaskBuffer == nullptr) return nullptr;
    return handle_of(init_task(pxTaskCode, pcName, ulStackDepth, pvParameters, uxPriority, puxStackBuffer,
                               pxTaskBuffer, false));
}

extern "C" BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* pcName, configSTACK_DEPTH_TYPE usStackDepth,
                                  void* pvParameters, UBaseType_t uxPriority, TaskHandle_t* pxCreatedTask) {
    StackType_t* stack = static_cast<StackType_t*>(pvPortMalloc(usStackDepth * sizeof(StackType_t)));
    void* tcb = pvPortMalloc(sizeof(Tcb));
    // If either allocation failed, both are released and nothing is created.
    if(stack == nullptr || tcb == nullptr) {
        vPortFree(stack);
        vPortFree(tcb);
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    Tcb* t = init_task(pxTaskCode, pcName, usStackDepth, pvParameters, uxPriority, stack, tcb, true);
    if(pxCreatedTask) *pxCreatedTask = handle_of(t);
    return pdPASS;
}

extern "C" void vTaskDelete(TaskHandle_t xTaskToDelete) {
    taskENTER_CRITICAL();
    Tcb* t = resolve(xTaskToDelete);
    // Deleting an already deleted task is asserted against.
    configASSERT(t != nullptr && t->run_state != TaskRunState::Deleted);
    leave_state_list(t);
    klist_remove(&t->event_node);
    klist_remove(&t->all_node);
    t->run_state = TaskRunState::Deleted;
    s.task_count--;
    current_left_before_start(t);
    // Before start, current_left_before_start has already replaced s.current, so this is true only
    // for a running task deleting itself.
    bool self = t == s.current && s.running;
    // A task's host thread ends here; when it deletes itself, as soon as it gives the core away.
    vPortDeleteTaskContext(t->port_context);
    t->port_context = nullptr;
    if(self) {
        // The task still runs on its own stack, so the idle task frees it later. The state node is
        // free for this because leave_state_list unlinked it.
        klist_push_back(&s.terminating, &t->state_node);
        portYIELD_WITHIN_API();
    } else if(t->dynamic) {
        vPortFree(t->stack);
        vPortFree(t);
    }
    taskEXIT_CRITICAL();
}

// ---- delays ---------------------------------------------------------------------------------------

extern "C" void vTaskDelay(TickType_t xTicksToDelay) {
    // A zero delay is only a yield.
    if(xTicksToDelay == 0) {
        vTaskYield();
        return;
    }
    configASSERT(s.suspended_depth == 0);
    taskENTER_CRITICAL();
    // The task waits on no event list: only the tick ends this wait.
    block_current(nullptr, xTicksToDelay, true);
    taskEXIT_CRITICAL();
}

extern "C" BaseType_t xTaskDelayUntil(TickType_t* pxPreviousWakeTime, TickType_t xTimeIncrement) {
    configASSERT(pxPreviousWakeTime != nullptr && xTimeIncrement > 0);
    configASSERT(s.suspended_depth == 0);
    taskENTER_CRITICAL();
    TickType_t now = static_cast<TickType_t>(s.ticks);
    // The wake time is computed in 32 bits and may wrap past zero.
    TickType_t wake = *pxPreviousWakeTime + xTimeIncrement;
    bool should_delay;
    // For example, previous 0xFFFFFFF0, increment 0x20 and now 0x5 give wake 0x10, which wrapped
    // and lies ahead, so the task delays 0xB ticks.
    if(now < *pxPreviousWakeTime) {
        // The tick count wrapped since the previous wake: only a wake time that wrapped as well and
        // still lies ahead is a delay.
        should_delay = wake < *pxPreviousWakeTime && wake > now;
    } else {
        // For example, previous 100, increment 50 and now 120 give a delay of 30 ticks. With now
        // at 170 there is no delay, yet the previous wake still advances to 150.
        should_delay = wake < *pxPreviousWakeTime || wake > now;
    }
    *pxPreviousWakeTime = wake;
    // wake - now is taken in 32 bits, so a wrapped wake time still gives the right gap.
    if(should_delay) block_current(nullptr, wake - now, true);
    taskEXIT_CRITICAL();
    if(!should_delay) vTaskYield();
    return should_delay ? pdTRUE : pdFALSE;
}

extern "C" BaseType_t xTaskAbortDelay(TaskHandle_t xTask) {
    configASSERT(xTask != nullptr);
    Tcb* t = tcb_of(xTask);
    taskENTER_CRITICAL();
    BaseType_t result = pdFAIL;
    if(t->run_state == TaskRunState::Blocked) {
        bool preempt = kernel_unblock(t);
        // The flag makes the next xTaskCheckForTimeOut report a time-out, so a retrying wait gives
        // up instead of blocking again.
        t->delay_aborted = true;
        kernel_yield_if(preempt);
        result = pdPASS;
    }
    taskEXIT_CRITICAL();
    return result;
}

// ---- priorities and state -------------------------------------------------------------------------

extern "C" UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask) {
    taskENTER_CRITICAL();
    UBaseType_t p = resolve(xTask)->priority;
    taskEXIT_CRITICAL();
    return p;
}

extern "C" UBaseType_t uxTaskPriorityGetFromISR(TaskHandle_t xTask) {
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    UBaseType_t p = resolve(xTask)->priority;
    taskEXIT_CRITICAL_FROM_ISR(mask);
    return p;
}

extern "C" UBaseType_t uxTaskBasePriorityGet(TaskHandle_t xTask) {
    taskENTER_CRITICAL();
    UBaseType_t p = resolve(xTask)->base_priority;
    taskEXIT_CRITICAL();
    return p;
}

extern "C" void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority) {
    configASSERT(uxNewPriority < configMAX_PRIORITIES);
    if(uxNewPriority >= configMAX_PRIORITIES) uxNewPriority = configMAX_PRIORITIES - 1;
    taskENTER_CRITICAL();
    Tcb* t = resolve(xTask);
    if(t->base_priority != uxNewPriority) {
        bool yield = false;
        // Raising a task that is not running yields when it now outranks the running task.
        // Lowering the running task always yields.
        if(uxNewPriority > t->priority) {
            yield = t != s.current && s.current != nullptr && uxNewPriority > s.current->priority;
        } else if(t == s.current) {
            yield = true; // a lower priority may let another task run
        }
        // While a mutex lends it a higher priority, only the base changes (unless raised above).
        if(t->base_priority == t->priority || uxNewPriority > t->priority) change_effective_priority(t, uxNewPriority);
        t->base_priority = uxNewPriority;
        if(yield && s.running) portYIELD_WITHIN_API();
    }
    taskEXIT_CRITICAL();
}

extern "C" eTaskState eTaskGetState(TaskHandle_t xTask) {
    configASSERT(xTask != nullptr);
    Tcb* t = tcb_of(xTask);
    // The running task stays on its ready list, so Ready together with current means running.
    if(t == s.current && t->run_state == TaskRunState::Ready) return eRunning;
    switch(t->run_state) {
    case TaskRunState::Ready: return eReady;
    case TaskRunState::Blocked: return eBlocked;
    case TaskRunState::Suspended: return eSuspended;
    case TaskRunState::Deleted: return eDeleted;
    }
    return eInvalid;
}

extern "C" void vTaskSuspend(TaskHandle_t xTaskToSuspend) {
    taskENTER_CRITICAL();
    Tcb* t = resolve(xTaskToSuspend);
    configASSERT(t != nullptr);
    leave_state_list(t);
    klist_remove(&t->event_node);
    // Pending notification waits are cancelled, so a later notify does not try to wake a suspended
    // task.
    for(uint8_t& state : t->notify_state) {
        if(state == kNotifyWaiting) state = kNotifyNotWaiting;
    }
    t->run_state = TaskRunState::Suspended;
    klist_push_back(&s.suspended, &t->state_node);
    current_left_before_start(t);
    if(t == s.current && s.running) {
        // A task must not suspend itself while the scheduler is suspended.
        configASSERT(s.suspended_depth == 0);
        portYIELD_WITHIN_API();
    }
    taskEXIT_CRITICAL();
}

static bool resume_task(Tcb* t) {
    // Only suspended tasks are resumed; ready or blocked tasks are left as they are.
    if(t == nullptr || t->run_state != TaskRunState::Suspended) return false;
    return make_ready(t);
}

extern "C" void vTaskResume(TaskHandle_t xTaskToResume) {
    configASSERT(xTaskToResume != nullptr);
    taskENTER_CRITICAL();
    Tcb* t = tcb_of(xTaskToResume);
    // Resuming the caller itself does nothing, and a switch is requested only after start.
    if(t != s.current) kernel_yield_if(resume_task(t) && s.running);
    taskEXIT_CRITICAL();
}

extern "C" BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume) {
    configASSERT(xTaskToResume != nullptr);
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    bool preempt = resume_task(tcb_of(xTaskToResume));
    taskEXIT_CRITICAL_FROM_ISR(mask);
    return preempt ? pdTRUE : pdFALSE;
}

extern "C" void vTaskYield(void) {
    if(!s.running) return;
    taskENTER_CRITICAL();
    // At the next switch the running task goes behind the other tasks of its priority.
    s.rotate_current = true;
    portYIELD();
    taskEXIT_CRITICAL();
}

// ---- scheduler ------------------------------------------------------------------------------------

extern "C" void vTaskStartScheduler(void) {
    init_lists();
    StaticTask_t* tcb = nullptr;
    StackType_t* stack = nullptr;
    uint32_t depth = 0;
    // The application supplies the idle task's memory. The idle and timer tasks are created before
    // interrupts are disabled and the first task is chosen.
    vApplicationGetIdleTaskMemory(&tcb, &stack, &depth);
    s.idle = tcb_of(xTaskCreateStatic(idle_task, configIDLE_TASK_NAME, depth, nullptr, tskIDLE_PRIORITY, stack, tcb));
    configASSERT(s.idle != nullptr);
    kernel_create_timer_task();

    portDISABLE_INTERRUPTS();
    s.ticks = s.start_ticks;
    s.running = true;
    // The first task is the head of the highest ready list.
    s.current = owner(klist_first(&s.ready[top_ready_priority()]));
    s.switched_in_at = portGET_RUN_TIME_COUNTER_VALUE();
    if(s.switched_in_hook) s.switched_in_hook(s.current->stack);
    (void)xPortStartScheduler();
}

extern "C" void vTaskEndScheduler(void) {
    portDISABLE_INTERRUPTS();
    s.running = false;
    vPortEndScheduler();
}

// This is a plain counter bump; every call must be matched by xTaskResumeAll.
extern "C" void vTaskSuspendAll(void) { s.suspended_depth++; }

extern "C" BaseType_t xTaskResumeAll(void) {
    configASSERT(s.suspended_depth > 0);
    BaseType_t yielded = pdFALSE;
    taskENTER_CRITICAL();
    // Only the outermost resume moves pending tasks and replays ticks.
    if(--s.suspended_depth == 0 && s.task_count > 0) {
        while(KNode* n = klist_first(&s.pending_ready)) {
            Tcb* t = owner(n);
            klist_remove(n);
            add_ready(t);
            if(preempts_current(t)) s.yield_pending = true;
        }
        // Pended ticks are replayed one at a time, so each delayed task wakes on its own tick.
        // suspended_depth is already 0 here, so each tick counts.
        for(TickType_t pended = s.pended_ticks; pended > 0; pended--) {
            if(xTaskIncrementTick()) s.yield_pending = true;
        }
        s.pended_ticks = 0;
        if(s.yield_pending && s.running) {
            yielded = pdTRUE;
            portYIELD_WITHIN_API();
        }
    }
    taskEXIT_CRITICAL();
    return yielded;
}

extern "C" BaseType_t xTaskGetSchedulerState(void) {
    if(!s.running) return taskSCHEDULER_NOT_STARTED;
    return s.suspended_depth == 0 ? taskSCHEDULER_RUNNING : taskSCHEDULER_SUSPENDED;
}

// While suspended, a tick is only counted. Otherwise the count advances and every delayed task
// whose wake tick has come is readied.
extern "C" BaseType_t xTaskIncrementTick(void) {
    if(s.suspended_depth != 0) {
        s.pended_ticks++;
        return pdFALSE;
    }
    s.ticks++;
    bool switch_required = false;
    while(KNode* n = klist_first(&s.delayed)) {
        // The delayed list is sorted by wake tick, so the first future key ends the scan.
        if(n->key > s.ticks) break;
        // kernel_unblock takes the node off the delayed list, so each pass sees a new first node.
        if(kernel_unblock(owner(n))) switch_required = true;
    }
#if configUSE_PREEMPTION && configUSE_TIME_SLICING
    // When other tasks share the running task's priority, each tick ends its slice.
    if(s.current != nullptr && s.current->run_state == TaskRunState::Ready &&
       s.ready[s.current->priority].count > 1) {
        s.rotate_current = true;
        switch_required = true;
    }
#endif
    if(s.yield_pending) switch_required = true;
    return switch_required ? pdTRUE : pdFALSE;
}

// The port calls this to pick the next task. While suspended, the switch is only remembered.
// Otherwise it adds the run time spent, rotates the running task if asked, and picks the head of
// the highest ready list.
extern "C" void vTaskSwitchContext(void) {
    if(s.suspended_depth != 0) {
        s.yield_pending = true;
        return;
    }
    s.yield_pending = false;
    traceTASK_SWITCHED_OUT();
    configRUN_TIME_COUNTER_TYPE now = portGET_RUN_TIME_COUNTER_VALUE();
    s.current->run_time += now - s.switched_in_at;
    s.switched_in_at = now;
    if(s.rotate_current) {
        s.rotate_current = false;
        Tcb* t = s.current;
        KList* list = &s.ready[t->priority];
        // The task moves to the tail only if it is still on its ready list and has equals there; a
        // task that blocked is no longer on it.
        if(t->state_node.list == list && list->count > 1) {
            klist_remove(&t->state_node);
            klist_push_back(list, &t->state_node);
        }
    }
    configASSERT(s.ready_bits != 0);
    s.current = owner(klist_first(&s.ready[top_ready_priority()]));
    traceTASK_SWITCHED_IN();
    if(s.switched_in_hook) s.switched_in_hook(s.current->stack);
}

extern "C" void* pvTaskGetCurrentPortContext(void) { return s.current ? s.current->port_context : nullptr; }

extern "C" void vTaskSetCurrentPortContext(void* pvContext) { s.current->port_context = pvContext; }

extern "C" void vRtosSetTaskSwitchedInHook(RtosTaskSwitchedInHook_t hook) { s.switched_in_hook = hook; }

extern "C" void vTaskSetStartTickCount(TickType_t xTicks) { s.start_ticks = xTicks; }

extern "C" void vTaskResetState(void) {
    // The whole record is zeroed. s_initialised is cleared so init_lists really rebuilds every
    // list.
    s = Scheduler{};
    s_initialised = false;
    init_lists();
}

// ---- information ------------------------------------------------------------------------------------

extern "C" TickType_t xTaskGetTickCount(void) { return static_cast<TickType_t>(s.ticks); }

extern "C" TickType_t xTaskGetTickCountFromISR(void) {
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    TickType_t ticks = static_cast<TickType_t>(s.ticks);
    taskEXIT_CRITICAL_FROM_ISR(mask);
    return ticks;
}

extern "C" UBaseType_t uxTaskGetNumberOfTasks(void) { return s.task_count; }
extern "C" char* pcTaskGetName(TaskHandle_t xTaskToQuery) { return resolve(xTaskToQuery)->name; }
extern "C" TaskHandle_t xTaskGetCurrentTaskHandle(void) { return handle_of(s.current); }
extern "C" TaskHandle_t xTaskGetIdleTaskHandle(void) { return handle_of(s.idle); }

extern "C" TaskHandle_t xTaskGetHandle(const char* pcNameToQuery) {
    TaskHandle_t found = nullptr;
    vTaskSuspendAll();
    for(KNode* n = s.all.end.next; n != &s.all.end; n = n->next) {
        // The comparison stops at the stored name's maximum length, so longer queries match their
        // truncated form.
        if(strncmp(owner(n)->name, pcNameToQuery, configMAX_TASK_NAME_LEN - 1) == 0) {
            found = handle_of(owner(n));
            break;
        }
    }
    (void)xTaskResumeAll();
    return found;
}

extern "C" configSTACK_DEPTH_TYPE uxTaskGetStackHighWaterMark2(TaskHandle_t xTask) {
    Tcb* t = resolve(xTask);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t->stack);
    size_t untouched = 0;
    // For example, 10 untouched bytes with 4-byte stack entries give a mark of 2.
    size_t total = t->stack_depth * sizeof(StackType_t);
    while(untouched < total && bytes[untouched] == kStackFill) untouched++;
    return static_cast<configSTACK_DEPTH_TYPE>(untouched / sizeof(StackType_t));
}

extern "C" UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask) { return uxTaskGetStackHighWaterMark2(xTask); }

extern "C" void vTaskGetInfo(TaskHandle_t xTask, TaskStatus_t* pxTaskStatus, BaseType_t xGetFreeStackSpace,
                             eTaskState eState) {
    Tcb* t = resolve(xTask);
    pxTaskStatus->xHandle = handle_of(t);
    pxTaskStatus->pcTaskName = t->name;
    pxTaskStatus->xTaskNumber = t->task_number;
    pxTaskStatus->eCurrentState = eState == eInvalid ? eTaskGetState(handle_of(t)) : eState;
    pxTaskStatus->uxCurrentPriority = t->priority;
    pxTaskStatus->uxBasePriority = t->base_priority;
    pxTaskStatus->ulRunTimeCounter = t->run_time;
    pxTaskStatus->pxStackBase = t->stack;
    pxTaskStatus->usStackHighWaterMark = xGetFreeStackSpace ? uxTaskGetStackHighWaterMark2(handle_of(t)) : 0;
}

extern "C" UBaseType_t uxTaskGetSystemState(TaskStatus_t* pxTaskStatusArray, UBaseType_t uxArraySize,
                                            configRUN_TIME_COUNTER_TYPE* pulTotalRunTime) {
    UBaseType_t n = 0;
    vTaskSuspendAll();
    // An array smaller than the task count gets nothing, and 0 is returned.
    if(uxArraySize >= s.task_count) {
        for(KNode* node = s.all.end.next; node != &s.all.end; node = node->next) {
            vTaskGetInfo(handle_of(owner(node)), &pxTaskStatusArray[n++], pdTRUE, eInvalid);
        }
        if(pulTotalRunTime) *pulTotalRunTime = portGET_RUN_TIME_COUNTER_VALUE();
    }
    (void)xTaskResumeAll();
    return n;
}

extern "C" configRUN_TIME_COUNTER_TYPE ulTaskGetRunTimeCounter(TaskHandle_t xTask) { return resolve(xTask)->run_time; }
extern "C" configRUN_TIME_COUNTER_TYPE ulTaskGetIdleRunTimeCounter(void) { return s.idle ? s.idle->run_time : 0; }
extern "C" UBaseType_t uxTaskGetTaskNumber(TaskHandle_t xTask) { return xTask ? tcb_of(xTask)->task_number : 0; }
extern "C" void vTaskSetTaskNumber(TaskHandle_t xTask, UBaseType_t uxHandle) {
    if(xTask) tcb_of(xTask)->task_number = uxHandle;
}

// ---- thread-local storage ---------------------------------------------------------------------------

extern "C" void vTaskSetThreadLocalStoragePointer(TaskHandle_t xTaskToSet, BaseType_t xIndex, void* pvValue) {
    configASSERT(xIndex >= 0 && xIndex < configNUM_THREAD_LOCAL_STORAGE_POINTERS);
    if(xIndex < 0 || xIndex >= configNUM_THREAD_LOCAL_STORAGE_POINTERS) return;
    resolve(xTaskToSet)->tls[xIndex] = pvValue;
}

extern "C" void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t xTaskToQuery, BaseType_t xIndex) {
    if(xIndex < 0 || xIndex >= configNUM_THREAD_LOCAL_STORAGE_POINTERS) return nullptr;
    return resolve(xTaskToQuery)->tls[xIndex];
}

// ---- time-outs --------------------------------------------------------------------------------------

extern "C" void vTaskSetTimeOutState(TimeOut_t* pxTimeOut) {
    taskENTER_CRITICAL();
    // The 64-bit count is split: the high half goes into the overflow field, the low half into the
    // entry time.
    pxTimeOut->xOverflowCount = static_cast<BaseType_t>(s.ticks >> 32);
    pxTimeOut->xTimeOnEntering = static_cast<TickType_t>(s.ticks);
    taskEXIT_CRITICAL();
}

extern "C" BaseType_t xTaskCheckForTimeOut(TimeOut_t* pxTimeOut, TickType_t* pxTicksToWait) {
    BaseType_t timed_out = pdFALSE;
    taskENTER_CRITICAL();
    uint64_t entered = (static_cast<uint64_t>(pxTimeOut->xOverflowCount) << 32) | pxTimeOut->xTimeOnEntering;
    // The count is rebuilt in 64 bits, so elapsed time is right across a 32-bit wrap.
    uint64_t elapsed = s.ticks - entered;
    // An aborted delay counts as a time-out first, and the flag is consumed.
    if(s.current && s.current->delay_aborted) {
        s.current->delay_aborted = false;
        timed_out = pdTRUE;
    } else if(*pxTicksToWait == portMAX_DELAY) {
        timed_out = pdFALSE;
    } else if(elapsed < *pxTicksToWait) {
        *pxTicksToWait -= static_cast<TickType_t>(elapsed);
        // The reference moves to now after `*pxTicksToWait` shrinks, so the next call measures
        // only new time. Waiting 100 with 30 elapsed leaves 70.
        pxTimeOut->xOverflowCount = static_cast<BaseType_t>(s.ticks >> 32);
        pxTimeOut->xTimeOnEntering = static_cast<TickType_t>(s.ticks);
    } else {
        *pxTicksToWait = 0;
        timed_out = pdTRUE;
    }
    taskEXIT_CRITICAL();
    return timed_out;
}

// ---- notifications ----------------------------------------------------------------------------------

extern "C" BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify, uint32_t ulValue,
                                         eNotifyAction eAction, uint32_t* pulPreviousNotificationValue) {
    configASSERT(xTaskToNotify != nullptr);
    taskENTER_CRITICAL();
    BaseType_t r = apply_notify(tcb_of(xTaskToNotify), uxIndexToNotify, ulValue, eAction,
                                pulPreviousNotificationValue, nullptr);
    taskEXIT_CRITICAL();
    return r;
}

extern "C" BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                                uint32_t ulValue, eNotifyAction eAction,
                                                uint32_t* pulPreviousNotificationValue,
                                                BaseType_t* pxHigherPriorityTaskWoken) {
    configASSERT(xTaskToNotify != nullptr);
    BaseType_t woken = pdFALSE;
    UBaseType_t mask = taskENTER_CRITICAL_FROM_ISR();
    BaseType_t r = apply_notify(tcb_of(xTaskToNotify), uxIndexToNotify, ulValue, eAction,
                                pulPreviousNotificationValue, &woken);
    taskEXIT_CRITICAL_FROM_ISR(mask);
    if(woken && pxHigherPriorityTaskWoken) *pxHigherPriorityTaskWoken = pdTRUE;
    return r;
}

extern "C" void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                              BaseType_t* pxHigherPriorityTaskWoken) {
    (void)xTaskGenericNotifyFromISR(xTaskToNotify, uxIndexToNotify, 0, eIncrement, nullptr, pxHigherPriorityTaskWoken);
}

// An unread notification skips the wait. Otherwise the entry bits are cleared, the slot is marked
// waiting and the task blocks on no wait list. The second critical section reads the outcome after
// the wake or time-out.
extern "C" BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                             uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                             TickType_t xTicksToWait) {
    configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    Tcb* t = s.current;
    taskENTER_CRITICAL();
    if(t->notify_state[uxIndexToWaitOn] != kNotifyReceived) {
        t->notify_value[uxIndexToWaitOn] &= ~ulBitsToClearOnEntry;
        t->notify_state[uxIndexToWaitOn] = kNotifyWaiting;
        if(xTicksToWait > 0) {
            configASSERT(s.suspended_depth == 0);
            block_current(nullptr, xTicksToWait, true);
        }
    }
    taskEXIT_CRITICAL();

    taskENTER_CRITICAL();
    if(pulNotificationValue) *pulNotificationValue = t->notify_value[uxIndexToWaitOn];
    BaseType_t r = pdFALSE;
    if(t->notify_state[uxIndexToWaitOn] == kNotifyReceived) {
        t->notify_value[uxIndexToWaitOn] &= ~ulBitsToClearOnExit;
        r = pdTRUE;
    }
    // The state always ends as not waiting, which consumes the notification.
    t->notify_state[uxIndexToWaitOn] = kNotifyNotWaiting;
    taskEXIT_CRITICAL();
    return r;
}

// Returns the value before the take. A value of 3 without clearing leaves 2; with clearing it
// leaves 0.
extern "C" uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                            TickType_t xTicksToWait) {
    configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    Tcb* t = s.current;
    taskENTER_CRITICAL();
    if(t->notify_value[uxIndexToWaitOn] == 0) {
        t->notify_state[uxIndexToWaitOn] = kNotifyWaiting;
        if(xTicksToWait > 0) {
            configASSERT(s.suspended_depth == 0);
            block_current(nullptr, xTicksToWait, true);
        }
    }
    taskEXIT_CRITICAL();

    taskENTER_CRITICAL();
    uint32_t value = t->notify_value[uxIndexToWaitOn];
    if(value != 0) t->notify_value[uxIndexToWaitOn] = xClearCountOnExit ? 0 : value - 1;
    t->notify_state[uxIndexToWaitOn] = kNotifyNotWaiting;
    taskEXIT_CRITICAL();
    return value;
}

extern "C" BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear) {
    configASSERT(uxIndexToClear < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    taskENTER_CRITICAL();
    Tcb* t = resolve(xTask);
    // Only a received notification is reset; a waiting state is left alone.
    BaseType_t r = t->notify_state[uxIndexToClear] == kNotifyReceived ? pdPASS : pdFAIL;
    if(r) t->notify_state[uxIndexToClear] = kNotifyNotWaiting;
    taskEXIT_CRITICAL();
    return r;
}

extern "C" uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear,
                                                  uint32_t ulBitsToClear) {
    configASSERT(uxIndexToClear < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    taskENTER_CRITICAL();
    Tcb* t = resolve(xTask);
    uint32_t before = t->notify_value[uxIndexToClear];
    t->notify_value[uxIndexToClear] &= ~ulBitsToClear;
    taskEXIT_CRITICAL();
    return before;
}

// Other kernel units get the full 64-bit count, which never wraps.
uint64_t kernel_ticks64() { return s.ticks; }
