#pragma once
// The thread record, for the units of the core that reach into it.
#include "tavo/core/string.h"
#include "tavo/core/thread.h"

#include <FreeRTOS.h>
#include <task.h>

typedef struct {
    TavoThreadStdoutWriteCallback write_callback;
    TavoString* buffer;
    void* context;
} TavoThreadStdout;

typedef struct {
    void* read_callback;
    TavoString* unread_buffer;
    void* context;
} TavoThreadStdin;

struct TavoThread {
    StaticTask_t container; // first: the kernel handle is the record's address
    uint32_t* stack_buffer;
    volatile uint8_t state; // TavoThreadState
    int32_t ret;
    TavoThreadCallback callback;
    void* context;
    TavoThreadStateCallback state_callback;
    void* state_context;
    TavoThreadSignalCallback signal_callback;
    void* signal_context;
    char* name;
    char* appid;
    uint8_t priority; // TavoThreadPriority
    size_t stack_size;
    size_t heap_size;
    TavoThreadStdout output;
    TavoThreadStdin input;
    bool is_service;
    bool heap_trace_enabled;
};

// Thread-local slot of a kernel task that holds its TavoThread; notification slots by use.
#define TAVO_THREAD_TLS_SLOT 1
#define TAVO_THREAD_NOTIFY_FLAGS 1
#define TAVO_THREAD_NOTIFY_EVENT_LOOP 2
