// Software timers and the timer service task "TimersSrv". Only that task touches the list of
// active timers; everybody else sends it commands through its queue, from tasks and interrupts.
#include "kernel_i.h"
#include "queue.h"
#include "timers.h"

#include <string.h>

namespace {

struct Timer {
    KNode node; // in the active list, keyed by the 64-bit expiry tick
    const char* name;
    TickType_t period;
    // Opaque value for callers only; the service code never reads it.
    void* id;
    TimerCallbackFunction_t callback;
    // Mirrors list membership: arm sets it and disarm clears it, and other tasks read it only
    // inside a critical section.
    bool active;
    bool auto_reload;
    // True for pvPortMalloc blocks, which a delete command frees; static buffers stay owned by the
    // caller.
    bool dynamic;
};
// Each handle points into a caller's StaticTimer_t or a pvPortMalloc block, so the record must fit
// the public buffer type.
static_assert(sizeof(Timer) <= sizeof(StaticTimer_t), "StaticTimer_t too small for the timer record");

// The id selects the valid union member: both execute-callback ids use call, and every other id
// uses timer.
struct Command {
    BaseType_t id;
    union {
        struct {
            Timer* timer;
            // For start and reset this is the tick at which the command was given; for
            // change-period it is the new period.
            TickType_t value;
        } timer;
        struct {
            PendedFunction_t function;
            void* parameter1;
            uint32_t parameter2;
        } call;
    };
};

// The only instance is the global t; its queue is created lazily, and only the service task reads
// or changes the active list.
struct TimerService {
    StaticQueue_t queue_buffer;
    uint8_t queue_storage[configTIMER_QUEUE_LENGTH * sizeof(Command)];
    QueueHandle_t queue;
    KList active;
    TaskHandle_t task;
};

TimerService t;

Timer* timer_of(TimerHandle_t h) { return reinterpret_cast<Timer*>(h); }

// A null queue handle marks the first call, which also sets up the empty active list.
void ensure_queue() {
    if(t.queue != nullptr) return;
    klist_init(&t.active);
    t.queue = xQueueCreateStatic(configTIMER_QUEUE_LENGTH, sizeof(Command), t.queue_storage, &t.queue_buffer);
    vQueueAddToRegistry(t.queue, "TmrQ");
}

// Removing first lets a timer that is already running move to its new expiry instead of being
// linked twice; the list stays sorted so its first node is the earliest expiry.
void arm(Timer* timer, uint64_t expiry) {
    klist_remove(&timer->node);
    timer->node.key = expiry;
    klist_insert_sorted(&t.active, &timer->node);
    timer->active = true;
}

void disarm(Timer* timer) {
    klist_remove(&timer->node);
    timer->active = false;
}

// Fires every timer whose expiry is at or before now, earliest first, and re-reads the head each
// time because each pass changes the list.
void run_expired(uint64_t now) {
    while(KNode* n = klist_first(&t.active)) {
        if(n->key > now) return;
        Timer* timer = static_cast<Timer*>(n->owner);
        uint64_t expiry = n->key;
        unsigned calls = 1;
        // Example: period 10, expiry 100, now 125 steps expiry to 110, 120 and 130, so three calls
        // are made and the timer is re-armed at 130.
        if(timer->auto_reload) {
            // A late service task still owes the callback once for every period that passed.
            for(expiry += timer->period; expiry <= now; expiry += timer->period) calls++;
            arm(timer, expiry);
        } else {
            // A one-shot timer is already inactive when its callback runs.
            disarm(timer);
        }
        while(calls-- > 0) timer->callback(reinterpret_cast<TimerHandle_t>(timer));
    }
}

// Pended function calls carry no timer, so they are handled before the timer member is read.
void process(const Command& c, uint64_t now) {
    switch(c.id) {
    case tmrCOMMAND_EXECUTE_CALLBACK:
    case tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR:
        c.call.function(c.call.parameter1, c.call.parameter2);
        return;
    default: break;
    }
    Timer* timer = c.timer.timer;
    switch(c.id) {
    case tmrCOMMAND_START:
    case tmrCOMMAND_START_FROM_ISR:
    case tmrCOMMAND_RESET:
    case tmrCOMMAND_RESET_FROM_ISR: {
        // The period counts from the tick at which the command was given, not from now.
        uint64_t issued = now - static_cast<TickType_t>(static_cast<TickType_t>(now) - c.timer.value);
        arm(timer, issued + timer->period);
        break;
    }
    case tmrCOMMAND_STOP:
    case tmrCOMMAND_STOP_FROM_ISR: disarm(timer); break;
    case tmrCOMMAND_CHANGE_PERIOD:
    case tmrCOMMAND_CHANGE_PERIOD_FROM_ISR:
        configASSERT(c.timer.value > 0);
        timer->period = c.timer.value;
        // Unlike start and reset, a new period counts from the moment the command is processed.
        arm(timer, now + timer->period);
        break;
    case tmrCOMMAND_DELETE:
        disarm(timer);
        // A static timer is only disarmed, because its buffer belongs to the caller.
        if(timer->dynamic) vPortFree(timer);
        break;
    default: configASSERT(false);
    }
}

void service_task(void*) {
    for(;;) {
        run_expired(kernel_ticks64());
        TickType_t wait = portMAX_DELAY;
        if(KNode* n = klist_first(&t.active)) {
            // Callbacks take time (and may wake busier tasks): the next timer may be due already.
            uint64_t now = kernel_ticks64();
            uint64_t left = n->key > now ? n->key - now : 0;
            // portMAX_DELAY would mean wait forever, so a finite but huge wait is capped one tick
            // below it.
            wait = left >= portMAX_DELAY ? portMAX_DELAY - 1 : static_cast<TickType_t>(left);
        }
        Command c;
        // After one command arrives, the loop drains the rest without blocking, with a fresh tick
        // for each, before checking expiries again.
        if(xQueueReceive(t.queue, &c, wait) == pdPASS) {
            do {
                process(c, kernel_ticks64());
            } while(xQueueReceive(t.queue, &c, 0) == pdPASS);
        }
    }
}

// Zeroing leaves the timer inactive until a start command; owner lets run_expired map a list node
// back to its timer.
Timer* init_timer(void* memory, const char* name, TickType_t period, UBaseType_t auto_reload, void* id,
                  TimerCallbackFunction_t callback, bool dynamic) {
    configASSERT(period > 0 && callback != nullptr);
    ensure_queue();
    Timer* timer = static_cast<Timer*>(memory);
    memset(static_cast<void*>(timer), 0, sizeof(Timer));
    timer->node.owner = timer;
    timer->name = name;
    timer->period = period;
    timer->id = id;
    timer->callback = callback;
    timer->auto_reload = auto_reload != 0;
    timer->dynamic = dynamic;
    return timer;
}

// Only the ISR path uses woken and ignores ticks; the ISR path never blocks.
BaseType_t send(const Command& c, BaseType_t* woken, TickType_t ticks, bool from_isr) {
    ensure_queue();
    if(from_isr) return xQueueSendToBackFromISR(t.queue, &c, woken);
    // Before the scheduler runs nobody could wait: commands queue up for the service task.
    return xQueueSendToBack(t.queue, &c, xTaskGetSchedulerState() == taskSCHEDULER_RUNNING ? ticks : 0);
}

} // namespace

// ensure_queue runs here so the task has a queue even if no timer was ever created.
void kernel_create_timer_task() {
    ensure_queue();
    StaticTask_t* tcb = nullptr;
    StackType_t* stack = nullptr;
    uint32_t depth = 0;
    vApplicationGetTimerTaskMemory(&tcb, &stack, &depth);
    t.task = xTaskCreateStatic(service_task, configTIMER_SERVICE_TASK_NAME, depth, nullptr, configTIMER_TASK_PRIORITY,
                               stack, tcb);
    configASSERT(t.task != nullptr);
}

// Clearing the queue handle makes the next ensure_queue build a fresh queue and list, and any
// timers armed before are forgotten.
void vTimerResetState() { t = TimerService{}; }

extern "C" TimerHandle_t xTimerCreateStatic(const char* pcTimerName, TickType_t xTimerPeriodInTicks,
                                            UBaseType_t uxAutoReload, void* pvTimerID,
                                            TimerCallbackFunction_t pxCallbackFunction, StaticTimer_t* pxTimerBuffer) {
    configASSERT(pxTimerBuffer != nullptr);
    return reinterpret_cast<TimerHandle_t>(
        init_timer(pxTimerBuffer, pcTimerName, xTimerPeriodInTicks, uxAutoReload, pvTimerID, pxCallbackFunction, false));
}

extern "C" TimerHandle_t xTimerCreate(const char* pcTimerName, TickType_t xTimerPeriodInTicks, UBaseType_t uxAutoReload,
                                      void* pvTimerID, TimerCallbackFunction_t pxCallbackFunction) {
    void* block = pvPortMalloc(sizeof(Timer));
    if(block == nullptr) return nullptr;
    return reinterpret_cast<TimerHandle_t>(
        init_timer(block, pcTimerName, xTimerPeriodInTicks, uxAutoReload, pvTimerID, pxCallbackFunction, true));
}

extern "C" BaseType_t xTimerGenericCommand(TimerHandle_t xTimer, BaseType_t xCommandID, TickType_t xOptionalValue,
                                           BaseType_t* pxHigherPriorityTaskWoken, TickType_t xTicksToWait) {
    configASSERT(xTimer != nullptr);
    Command c;
    c.id = xCommandID;
    c.timer.timer = timer_of(xTimer);
    c.timer.value = xOptionalValue;
    // Ids at or above tmrFIRST_FROM_ISR_COMMAND take the non-blocking ISR send path.
    return send(c, pxHigherPriorityTaskWoken, xTicksToWait, xCommandID >= tmrFIRST_FROM_ISR_COMMAND);
}

extern "C" BaseType_t xTimerPendFunctionCall(PendedFunction_t xFunctionToPend, void* pvParameter1,
                                             uint32_t ulParameter2, TickType_t xTicksToWait) {
    configASSERT(xFunctionToPend != nullptr);
    Command c;
    c.id = tmrCOMMAND_EXECUTE_CALLBACK;
    c.call.function = xFunctionToPend;
    c.call.parameter1 = pvParameter1;
    c.call.parameter2 = ulParameter2;
    return send(c, nullptr, xTicksToWait, false);
}

extern "C" BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t xFunctionToPend, void* pvParameter1,
                                                    uint32_t ulParameter2, BaseType_t* pxHigherPriorityTaskWoken) {
    configASSERT(xFunctionToPend != nullptr);
    Command c;
    c.id = tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR;
    c.call.function = xFunctionToPend;
    c.call.parameter1 = pvParameter1;
    c.call.parameter2 = ulParameter2;
    return send(c, pxHigherPriorityTaskWoken, 0, true);
}

extern "C" void* pvTimerGetTimerID(const TimerHandle_t xTimer) {
    // The service task writes id only through the caller's handle, but the critical section keeps
    // the read consistent with other tasks.
    taskENTER_CRITICAL();
    void* id = timer_of(xTimer)->id;
    taskEXIT_CRITICAL();
    return id;
}

extern "C" void vTimerSetTimerID(TimerHandle_t xTimer, void* pvNewID) {
    taskENTER_CRITICAL();
    timer_of(xTimer)->id = pvNewID;
    taskEXIT_CRITICAL();
}

extern "C" BaseType_t xTimerIsTimerActive(TimerHandle_t xTimer) {
    taskENTER_CRITICAL();
    // active is written by the service task only when it processes a command, so a start still
    // queued reads as inactive.
    bool active = timer_of(xTimer)->active;
    taskEXIT_CRITICAL();
    return active ? pdTRUE : pdFALSE;
}

extern "C" const char* pcTimerGetName(TimerHandle_t xTimer) { return timer_of(xTimer)->name; }
extern "C" TickType_t xTimerGetPeriod(TimerHandle_t xTimer) { return timer_of(xTimer)->period; }
extern "C" TickType_t xTimerGetExpiryTime(TimerHandle_t xTimer) {
    // Returns the low bits of the 64-bit expiry key. For a stopped timer this is the last expiry
    // it was armed with.
    return static_cast<TickType_t>(timer_of(xTimer)->node.key);
}

extern "C" void vTimerSetReloadMode(TimerHandle_t xTimer, const BaseType_t xAutoReload) {
    taskENTER_CRITICAL();
    // The new mode takes effect the next time run_expired reaches this timer.
    timer_of(xTimer)->auto_reload = xAutoReload != pdFALSE;
    taskEXIT_CRITICAL();
}

extern "C" BaseType_t xTimerGetReloadMode(TimerHandle_t xTimer) { return timer_of(xTimer)->auto_reload ? pdTRUE : pdFALSE; }
// Null until kernel_create_timer_task has run, or after vTimerResetState.
extern "C" TaskHandle_t xTimerGetTimerDaemonTaskHandle(void) { return t.task; }
