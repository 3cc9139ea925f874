#pragma once
// TavoThread: every thread of the system. A record owns its name, application id, stack and body;
// it carries the kernel's task block inside itself, so the kernel handle is the record's address.
// Ended threads are deleted by the scrubber (the Init thread), and only then reach Stopped.
#include "tavo/core/base.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoThread TavoThread;
typedef void* TavoThreadId;

typedef enum {
    TavoThreadStateStopped = 0,
    TavoThreadStateStopping = 1,
    TavoThreadStateStarting = 2,
    TavoThreadStateRunning = 3,
} TavoThreadState;

typedef enum {
    TavoThreadPriorityIdle = 0,
    TavoThreadPriorityInit = 4,
    TavoThreadPriorityLowest = 14,
    TavoThreadPriorityLow = 15,
    TavoThreadPriorityNormal = 16,
    TavoThreadPriorityHigh = 17,
    TavoThreadPriorityHighest = 18,
    TavoThreadPriorityIsr = 31,
} TavoThreadPriority;

typedef enum {
    TavoSignalExit = 0,
    TavoSignalAboutToExit = 1,
    TavoSignalCustom = 100,
} TavoSignal;

typedef int32_t (*TavoThreadCallback)(void* context);
typedef void (*TavoThreadStateCallback)(TavoThread* thread, TavoThreadState state, void* context);
typedef bool (*TavoThreadSignalCallback)(uint32_t signal, void* arg, void* context);
typedef size_t (*TavoThreadStdoutWriteCallback)(const char* data, size_t size, void* context);

TavoThread* tavo_thread_alloc(void);
TavoThread* tavo_thread_alloc_ex(const char* name, uint32_t stack_size, TavoThreadCallback callback, void* context);
// Record and stack from the permanent pool; the body must never return; never freed.
TavoThread* tavo_thread_alloc_service(const char* name, uint32_t stack_size, TavoThreadCallback callback,
                                      void* context);
void tavo_thread_free(TavoThread* thread);
void tavo_thread_start(TavoThread* thread);
// Waits until the scrubber has deleted the thread; always true.
bool tavo_thread_join(TavoThread* thread);

void tavo_thread_set_name(TavoThread* thread, const char* name);
void tavo_thread_set_appid(TavoThread* thread, const char* appid);
void tavo_thread_set_stack_size(TavoThread* thread, size_t stack_size);
void tavo_thread_set_callback(TavoThread* thread, TavoThreadCallback callback);
void tavo_thread_set_context(TavoThread* thread, void* context);
void tavo_thread_set_priority(TavoThread* thread, TavoThreadPriority priority);
void tavo_thread_set_state_callback(TavoThread* thread, TavoThreadStateCallback callback);
void tavo_thread_set_state_context(TavoThread* thread, void* context);
void tavo_thread_set_signal_callback(TavoThread* thread, TavoThreadSignalCallback callback, void* context);
// Where the thread's buffered output goes when it ends (the log when none is set).
void tavo_thread_set_stdout_callback(TavoThread* thread, TavoThreadStdoutWriteCallback callback, void* context);

TavoThreadState tavo_thread_get_state(TavoThread* thread);
TavoThreadSignalCallback tavo_thread_get_signal_callback(const TavoThread* thread);
void* tavo_thread_get_signal_context(const TavoThread* thread);
int32_t tavo_thread_get_return_code(TavoThread* thread);
TavoThreadId tavo_thread_get_id(TavoThread* thread);
const char* tavo_thread_get_name(TavoThreadId thread_id);
TavoThreadId tavo_thread_get_current_id(void);
TavoThread* tavo_thread_get_current(void);
// "system" from an interrupt, for null and for kernel tasks without a record.
const char* tavo_thread_get_appid(TavoThreadId thread_id);
size_t tavo_thread_get_heap_size(TavoThread* thread);
bool tavo_thread_is_service(const TavoThread* thread);
// Sends `signal` to the thread's signal callback; false when none took it.
bool tavo_thread_signal(TavoThread* thread, uint32_t signal, void* arg);
// Appends to the thread's output buffer, flushed when the thread ends.
size_t tavo_thread_stdout_write(const char* data, size_t size);

void tavo_thread_set_current_priority(TavoThreadPriority priority);
void tavo_thread_yield(void);
uint32_t tavo_thread_flags_set(TavoThreadId thread_id, uint32_t flags);
uint32_t tavo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout);

void tavo_thread_init(void);
// The scrubber loop: deletes every ended thread. Never returns.
void tavo_thread_scrub(void);
__attribute__((noreturn)) void tavo_thread_catch(void);

#ifdef __cplusplus
}
#endif
