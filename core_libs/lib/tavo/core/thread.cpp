/*
 * Runs system threads as FreeRTOS static tasks whose control block lives inside each TavoThread
 * record, and checks that the task handle equals the record address. A record is allocated,
 * configured by setters that only work while it is Stopped, and then started. thread_body stores
 * the record in a thread-local slot, runs the callback, flushes buffered output, marks Stopping,
 * posts the record to the scrub queue and suspends. tavo_thread_scrub then deletes the task,
 * clears the slot and sets Stopped, which is the state join polls for. tavo_thread_init must run
 * before any thread ends, because it creates the queue that thread_body posts to.
 */
#include "tavo/core/thread.h"
#include "tavo/core/board.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/memmgr.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/thread_i.h"

#include <FreeRTOS.h>
#include <task.h>

#include <stdlib.h>
#include <string.h>

#define TAG "TavoThread"

// Holds TavoThread pointers, up to 8. An ending thread blocks on its put while 8 are already
// waiting.
static TavoMessageQueue* tavo_thread_scrub_message_queue = nullptr;

namespace {

// Gets a record from the task's thread-local slot. The result is null for a null task and for
// tasks whose slot was never set by thread_body or was cleared by the scrubber.
TavoThread* thread_of_task(TaskHandle_t task) {
    if(!task) return nullptr;
    return static_cast<TavoThread*>(pvTaskGetThreadLocalStoragePointer(task, TAVO_THREAD_TLS_SLOT));
}

// The state is stored before the callback runs, so the callback can read it. The callback runs on
// whichever thread changes the state: the starter (Starting), the thread itself (Running,
// Stopping) or the scrubber (Stopped).
void set_state(TavoThread* thread, TavoThreadState state) {
    tavo_assert(thread);
    thread->state = state;
    if(thread->state_callback) thread->state_callback(thread, state, thread->state_context);
}

// Before the kernel starts the appid is "driver". After that, the appid and, in Tree mode, heap
// tracing are inherited from the creating thread's record, with "unknown" when the creator has
// none.
void common_init(TavoThread* thread) {
    thread->output.buffer = tavo_string_alloc();
    thread->input.unread_buffer = tavo_string_alloc();

    TavoThread* parent = nullptr;
    if(!tavo_kernel_is_started()) {
        thread->appid = strdup("driver");
    } else {
        parent = thread_of_task(xTaskGetCurrentTaskHandle());
        thread->appid = strdup(parent && parent->appid ? parent->appid : "unknown");
    }
    thread->priority = TavoThreadPriorityNormal;

    switch(tavo_board()->heap_track_mode()) {
    case TavoHalMemoryHeapTrackModeAll: thread->heap_trace_enabled = true; break;
    case TavoHalMemoryHeapTrackModeTree:
        if(tavo_kernel_is_started() && parent) thread->heap_trace_enabled = parent->heap_trace_enabled;
        break;
    default: thread->heap_trace_enabled = false; break;
    }
}

// Frees the old text and keeps a private copy, so the caller's string need not outlive the record.
// Null clears the field.
void set_text(char** field, const char* text) {
    free(*field);
    *field = text ? strdup(text) : nullptr;
}

// All buffered output goes out as one block, to the write callback or else to the log. Reset then
// gives the buffer's heap memory back.
void flush_stdout(TavoThread* thread) {
    TavoString* buffer = thread->output.buffer;
    if(tavo_string_empty(buffer)) return;
    if(thread->output.write_callback) {
        thread->output.write_callback(tavo_string_get_cstr(buffer), tavo_string_size(buffer), thread->output.context);
    } else {
        tavo_log_tx(reinterpret_cast<const uint8_t*>(tavo_string_get_cstr(buffer)), tavo_string_size(buffer));
    }
    tavo_string_reset(buffer);
}

void thread_body(void* parameter) {
    TavoThread* thread = static_cast<TavoThread*>(parameter);
    tavo_check(thread);
    // The slot must be empty, which ties each task to exactly one record.
    tavo_check(pvTaskGetThreadLocalStoragePointer(nullptr, TAVO_THREAD_TLS_SLOT) == nullptr);
    vTaskSetThreadLocalStoragePointer(nullptr, TAVO_THREAD_TLS_SLOT, thread);

    tavo_check(thread->state == TavoThreadStateStarting);
    set_state(thread, TavoThreadStateRunning);

    if(thread->heap_trace_enabled) memmgr_heap_enable_thread_trace(thread);
    thread->ret = thread->callback(thread->context);
    // Returning from a service body is fatal, so the rest of this function runs only for ordinary
    // threads.
    if(thread->is_service) tavo_crash("Service threads MUST NOT return");

    if(thread->heap_trace_enabled) {
        tavo_delay_ms(33);
        thread->heap_size = memmgr_heap_get_thread_memory(thread);
        // A non-zero allocation balance is logged as an error and zero as info.
        tavo_log_print_format(thread->heap_size ? TavoLogLevelError : TavoLogLevelInfo, TAG,
                              "%s allocation balance: %zu", thread->name ? thread->name : "Thread", thread->heap_size);
        memmgr_heap_disable_thread_trace(thread);
    }

    tavo_check(thread->state == TavoThreadStateRunning);
    flush_stdout(thread);
    set_state(thread, TavoThreadStateStopping);

    // The queue copies the pointer value from the address of the local. The thread then suspends
    // itself and the scrubber deletes it. tavo_thread_catch is reached only if the task runs
    // again.
    tavo_check(tavo_message_queue_put(tavo_thread_scrub_message_queue, &thread, TavoWaitForever) == TavoStatusOk);
    vTaskSuspend(nullptr);
    tavo_thread_catch();
}

} // namespace

void tavo_thread_init(void) {
    tavo_thread_scrub_message_queue = tavo_message_queue_alloc(8, sizeof(TavoThread*));
}

// The record comes from the heap with no stack yet. A stack size must be set before start, which
// checks it.
TavoThread* tavo_thread_alloc(void) {
    TavoThread* thread = static_cast<TavoThread*>(malloc(sizeof(TavoThread)));
    common_init(thread);
    return thread;
}

TavoThread* tavo_thread_alloc_ex(const char* name, uint32_t stack_size, TavoThreadCallback callback, void* context) {
    TavoThread* thread = tavo_thread_alloc();
    tavo_thread_set_name(thread, name);
    tavo_thread_set_stack_size(thread, stack_size);
    tavo_thread_set_callback(thread, callback);
    tavo_thread_set_context(thread, context);
    return thread;
}

// The record and stack come from the permanent pool and are never freed. tavo_thread_free and
// tavo_thread_set_stack_size refuse service threads.
TavoThread* tavo_thread_alloc_service(const char* name, uint32_t stack_size, TavoThreadCallback callback,
                                      void* context) {
    TavoThread* thread = static_cast<TavoThread*>(memmgr_alloc_from_pool(sizeof(TavoThread)));
    thread->stack_buffer = static_cast<uint32_t*>(memmgr_alloc_from_pool(stack_size));
    common_init(thread);
    thread->stack_size = stack_size;
    thread->is_service = true;
    tavo_thread_set_name(thread, name);
    tavo_thread_set_callback(thread, callback);
    tavo_thread_set_context(thread, context);
    return thread;
}

// Allowed only once the thread is Stopped, which means after join or before start. Passing null to
// the setters frees name and appid.
void tavo_thread_free(TavoThread* thread) {
    tavo_check(thread);
    tavo_check(!thread->is_service);
    tavo_check(thread->state == TavoThreadStateStopped);
    tavo_thread_set_name(thread, nullptr);
    tavo_thread_set_appid(thread, nullptr);
    free(thread->stack_buffer);
    tavo_string_free(thread->output.buffer);
    tavo_string_free(thread->input.unread_buffer);
    free(thread);
}

void tavo_thread_start(TavoThread* thread) {
    tavo_check(thread);
    tavo_check(thread->callback);
    tavo_check(thread->state == TavoThreadStateStopped);
    tavo_check(thread->stack_size);
    set_state(thread, TavoThreadStateStarting);
    // The depth is given in 4-byte stack words (stack_buffer is uint32_t), so 2048 bytes gives
    // 512.
    TaskHandle_t task = xTaskCreateStatic(thread_body, thread->name ? thread->name : "", thread->stack_size / 4,
                                          thread, thread->priority, thread->stack_buffer, &thread->container);
    tavo_check(task == reinterpret_cast<TaskHandle_t>(thread));
}

// Polls every 2 ticks until the scrubber sets Stopped. A thread joining itself would never see
// that, hence the check above.
bool tavo_thread_join(TavoThread* thread) {
    tavo_check(thread);
    tavo_check(!thread->is_service);
    tavo_check(tavo_thread_get_current() != thread);
    while(thread->state != TavoThreadStateStopped) tavo_delay_tick(2);
    return true;
}

void tavo_thread_set_name(TavoThread* thread, const char* name) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    set_text(&thread->name, name);
}

void tavo_thread_set_appid(TavoThread* thread, const char* appid) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    set_text(&thread->appid, appid);
}

void tavo_thread_set_stack_size(TavoThread* thread, size_t stack_size) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    tavo_check(stack_size);
    // 262140 is the largest multiple of 4 below 262144.
    tavo_check(stack_size <= 262140);
    tavo_check(stack_size % 4 == 0);
    tavo_check(!thread->is_service);
    // Replaces any earlier stack, so calling this twice does not keep the first buffer.
    free(thread->stack_buffer);
    thread->stack_buffer = static_cast<uint32_t*>(malloc(stack_size));
    thread->stack_size = stack_size;
}

void tavo_thread_set_callback(TavoThread* thread, TavoThreadCallback callback) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    thread->callback = callback;
}

void tavo_thread_set_context(TavoThread* thread, void* context) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    thread->context = context;
}

void tavo_thread_set_priority(TavoThread* thread, TavoThreadPriority priority) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    tavo_check((unsigned)priority <= 31);
    thread->priority = (uint8_t)priority;
}

void tavo_thread_set_state_callback(TavoThread* thread, TavoThreadStateCallback callback) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    thread->state_callback = callback;
}

void tavo_thread_set_state_context(TavoThread* thread, void* context) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    thread->state_context = context;
}

// Besides while Stopped, the running thread may also change this for itself.
void tavo_thread_set_signal_callback(TavoThread* thread, TavoThreadSignalCallback callback, void* context) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped || tavo_thread_get_current() == thread);
    thread->signal_callback = callback;
    thread->signal_context = context;
}

void tavo_thread_set_stdout_callback(TavoThread* thread, TavoThreadStdoutWriteCallback callback, void* context) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped || tavo_thread_get_current() == thread);
    thread->output.write_callback = callback;
    thread->output.context = context;
}

TavoThreadState tavo_thread_get_state(TavoThread* thread) {
    tavo_check(thread);
    return (TavoThreadState)thread->state;
}

TavoThreadSignalCallback tavo_thread_get_signal_callback(const TavoThread* thread) {
    tavo_check(thread);
    return thread->signal_callback;
}

void* tavo_thread_get_signal_context(const TavoThread* thread) {
    tavo_check(thread);
    return thread->signal_context;
}

int32_t tavo_thread_get_return_code(TavoThread* thread) {
    tavo_check(thread);
    tavo_check(thread->state == TavoThreadStateStopped);
    return thread->ret;
}

TavoThreadId tavo_thread_get_id(TavoThread* thread) {
    tavo_check(thread);
    return thread;
}

const char* tavo_thread_get_name(TavoThreadId thread_id) {
    TavoThread* thread = thread_of_task(static_cast<TaskHandle_t>(thread_id));
    return thread ? thread->name : nullptr;
}

TavoThreadId tavo_thread_get_current_id(void) {
    return xTaskGetCurrentTaskHandle();
}

TavoThread* tavo_thread_get_current(void) {
    return thread_of_task(xTaskGetCurrentTaskHandle());
}

const char* tavo_thread_get_appid(TavoThreadId thread_id) {
    // Interrupt context, a null id and tasks without a record all report "system".
    if(tavo_kernel_is_isr() || !thread_id) return "system";
    TavoThread* thread = thread_of_task(static_cast<TaskHandle_t>(thread_id));
    return thread ? thread->appid : "system";
}

size_t tavo_thread_get_heap_size(TavoThread* thread) {
    tavo_check(thread);
    return thread->heap_size;
}

bool tavo_thread_is_service(const TavoThread* thread) {
    tavo_check(thread);
    return thread->is_service;
}

bool tavo_thread_signal(TavoThread* thread, uint32_t signal, void* arg) {
    tavo_check(thread);
    // False when no callback is set or when the callback returns false.
    return thread->signal_callback && thread->signal_callback(signal, arg, thread->signal_context);
}

// A caller without a record writes straight to the log. Otherwise bytes are queued and appear only
// when the thread ends. Either way the full size is reported.
size_t tavo_thread_stdout_write(const char* data, size_t size) {
    TavoThread* thread = tavo_thread_get_current();
    if(!thread) {
        tavo_log_tx(reinterpret_cast<const uint8_t*>(data), size);
        return size;
    }
    for(size_t i = 0; i < size; i++) tavo_string_push_back(thread->output.buffer, data[i]);
    return size;
}

void tavo_thread_set_current_priority(TavoThreadPriority priority) {
    tavo_check((unsigned)priority <= 31);
    vTaskPrioritySet(nullptr, priority);
}

void tavo_thread_yield(void) {
    tavo_check(!tavo_kernel_is_isr());
    taskYIELD();
}

// Flags with the error bit set are refused. The bits are set first, then a second no-action notify
// reads back the resulting word, which is returned. From an interrupt, a woken higher-priority
// task is switched to on exit.
uint32_t tavo_thread_flags_set(TavoThreadId thread_id, uint32_t flags) {
    if(!thread_id || (flags & TavoFlagError)) return TavoFlagErrorParameter;
    TaskHandle_t task = static_cast<TaskHandle_t>(thread_id);
    uint32_t value = 0;
    if(tavo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        xTaskNotifyIndexedFromISR(task, TAVO_THREAD_NOTIFY_FLAGS, flags, eSetBits, &woken);
        xTaskNotifyAndQueryIndexedFromISR(task, TAVO_THREAD_NOTIFY_FLAGS, 0, eNoAction, &value, nullptr);
        portYIELD_FROM_ISR(woken);
    } else {
        xTaskNotifyIndexed(task, TAVO_THREAD_NOTIFY_FLAGS, flags, eSetBits);
        xTaskNotifyAndQueryIndexed(task, TAVO_THREAD_NOTIFY_FLAGS, 0, eNoAction, &value);
    }
    return value;
}

// Waits for any of `flags`, or all of them with WaitAll. Bits stay in the notification word while
// waiting (both clear masks are 0), and only the requested bits are cleared after success, unless
// NoClear is given. Example: waiting for all of 0x3 with 0x1 already set, a notification bringing
// 0x2 makes seen 0x3, which is cleared and returned. Other bits in the new value may also appear
// in the result.
uint32_t tavo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout) {
    if(tavo_kernel_is_isr()) return TavoFlagErrorISR;
    if(flags & TavoFlagError) return TavoFlagErrorParameter;
    uint32_t clear = (options & TavoFlagNoClear) ? 0 : flags;
    auto satisfied = [flags, options](uint32_t seen) {
        return (options & TavoFlagWaitAll) ? (seen & flags) == flags : (seen & flags) != 0;
    };
    // Bits may already be set although the notification that brought them was taken by an earlier
    // wait: the kernel would only wake this wait for the next one, so the word is looked at first.
    uint32_t seen = ulTaskNotifyValueClearIndexed(nullptr, TAVO_THREAD_NOTIFY_FLAGS, 0);
    uint32_t remaining = timeout;
    uint32_t start = tavo_get_tick();
    while(!satisfied(seen)) {
        uint32_t value = 0;
        if(xTaskNotifyWaitIndexed(TAVO_THREAD_NOTIFY_FLAGS, 0, 0, &value, remaining) != pdTRUE) {
            return timeout ? TavoFlagErrorTimeout : TavoFlagErrorResource;
        }
        // Earlier reads count only for requested bits. The fresh value is taken whole.
        seen = (seen & flags) | value;
        if(satisfied(seen)) break;
        // A zero time-out allows a single check, so an unsatisfied result is a resource error
        // rather than a timeout.
        if(timeout == 0) return TavoFlagErrorResource;
        // What is left of the caller's time-out: counted from the start of the call, so that
        // notifications of other bits do not shorten it; a wait without limit stays without one.
        if(timeout != TavoWaitForever) {
            uint32_t elapsed = tavo_get_tick() - start;
            // Example: timeout 100 with 40 ticks gone leaves 60. Unsigned subtraction keeps
            // elapsed correct across a tick counter wrap.
            remaining = elapsed >= timeout ? 0 : timeout - elapsed;
        }
    }
    // Reached only on success, so a failed wait clears nothing.
    if(clear) ulTaskNotifyValueClearIndexed(nullptr, TAVO_THREAD_NOTIFY_FLAGS, clear);
    return seen;
}

// Runs forever. Once deleted, a task is no longer scheduled, but its control block stays in the
// record, so its slot can still be checked and cleared. Stopped is set last, so join returns only
// after the task is gone.
void tavo_thread_scrub(void) {
    for(;;) {
        TavoThread* thread = nullptr;
        tavo_check(tavo_message_queue_get(tavo_thread_scrub_message_queue, &thread, TavoWaitForever) == TavoStatusOk);
        TaskHandle_t task = reinterpret_cast<TaskHandle_t>(thread);
        vTaskDelete(task);
        tavo_check(pvTaskGetThreadLocalStoragePointer(task, TAVO_THREAD_TLS_SLOT) == thread);
        vTaskSetThreadLocalStoragePointer(task, TAVO_THREAD_TLS_SLOT, nullptr);
        set_state(thread, TavoThreadStateStopped);
    }
}

// Reaching this is always fatal.
void tavo_thread_catch(void) {
    tavo_crash("You are doing it wrong");
}
