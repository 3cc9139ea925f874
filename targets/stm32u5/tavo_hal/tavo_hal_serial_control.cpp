/*
 * Serialises port ownership and log routing through one high-priority control thread that owns a
 * handle for each port. Each public call builds a request message on its own stack and queues a
 * pointer to it. The caller then blocks on a per-call event flag until the thread has handled the
 * message and filled in its output. The log lives on the configured port only while nobody holds
 * that port: acquiring the port takes the log off it, and releasing it re-inits the port at the
 * log baud and re-registers the log handler. Log lines from before any port exists build up in a
 * 4096-byte buffer, which goes out first when a log port first comes up.
 */
#include "tavo_hal_serial_control.h"

#include "tavo/core/check.h"
#include "tavo/core/event_flag.h"
#include "tavo/core/log.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/thread.h"

#include <stdlib.h>

namespace {

// Flag bit the thread sets once a message is handled; it is the only bit `call` waits for.
constexpr uint32_t kApiLockDone = 1U;
// tavo_hal_serial_control_set_logging_config enforces this range on the log baud, even when no log
// port is chosen.
constexpr uint32_t kLogMinBaud = 9600;
constexpr uint32_t kLogMaxBaud = 4000000;

typedef enum {
    TavoHalSerialControlMessageTypeStop = 0,
    TavoHalSerialControlMessageTypeAcquire = 1,
    TavoHalSerialControlMessageTypeRelease = 2,
    TavoHalSerialControlMessageTypeIsBusy = 3,
    TavoHalSerialControlMessageTypeLogging = 4,
} TavoHalSerialControlMessageType;

// Which union member is valid depends on `type`. Acquire and IsBusy use `input.id`, Release uses
// `input.handle`, and Logging uses `input.logging`. Acquire fills `output.handle` and IsBusy fills
// `output.busy`. The message stays valid on the caller's stack because the caller blocks until the
// thread is done with it.
struct TavoHalSerialControlMessage {
    TavoHalSerialControlMessageType type;
    TavoEventFlag* api_lock;
    union {
        TavoHalSerialId id;
        TavoHalSerialHandle* handle;
        struct {
            TavoHalSerialId id;
            uint32_t baud_rate;
        } logging;
    } input;
    union {
        TavoHalSerialHandle* handle;
        bool busy;
    } output;
};

// `log_config_*` keep the chosen log port and baud even while that port is held, so a later
// release can restore the log there. `log_serial` is the handle now carrying the log, or null.
struct TavoHalSerialControl {
    TavoHalSerialHandle handles[TavoHalSerialIdMax];
    TavoMessageQueue* queue;
    TavoThread* thread;
    TavoHalSerialId log_config_serial_id;
    uint32_t log_config_serial_baud_rate;
    TavoLogHandler log_handler;
    TavoHalSerialHandle* log_serial;
};

// Null until tavo_hal_serial_control_init. Logging configuration called before then passes its
// checks but stores nothing.
TavoHalSerialControl* serial_control = nullptr;

// Lines logged before the log has a port (the start-up steps up to the routing in the Init thread)
// are kept here and go out first once the log port is up, so that the boot log is complete.
constexpr size_t kEarlyLogSize = 4096;
struct EarlyLog {
    uint8_t text[kEarlyLogSize];
    size_t length;
    bool capturing;
};
EarlyLog early_log;

// Input beyond the buffer is dropped. For example, with 4000 bytes stored, a 200-byte line keeps
// its first 96 bytes, and every later line is dropped whole.
void early_log_sink(const uint8_t* data, size_t size, void* context) {
    (void)context;
    size_t room = kEarlyLogSize - early_log.length;
    size_t take = size < room ? size : room;
    for(size_t i = 0; i < take; i++) early_log.text[early_log.length + i] = data[i];
    early_log.length += take;
}

const TavoLogHandler early_log_handler = {early_log_sink, nullptr};

// Runs at most once. Removing the handler first sends every later line to the real port instead of
// the buffer, and the buffered text is sent before that port's own handler is added.
void flush_early_log(TavoHalSerialHandle* handle) {
    if(!early_log.capturing) return;
    tavo_log_remove_handler(early_log_handler);
    early_log.capturing = false;
    if(early_log.length) tavo_hal_serial_tx(handle, early_log.text, early_log.length, 0xFFFFFFFFU);
    early_log.length = 0;
}

// `context` is the log port's handle. Each log line blocks until all of it has been sent.
void log_sink(const uint8_t* data, size_t size, void* context) {
    tavo_hal_serial_tx((TavoHalSerialHandle*)context, data, size, 0xFFFFFFFFU);
}

// Always tears down the current log port first (handler off, port de-inited), so at most one port
// carries the log. With a handle, the early log is flushed before the new handler is registered,
// so boot lines come ahead of new ones.
void set_log_serial(TavoHalSerialHandle* handle) {
    if(serial_control->log_serial) {
        tavo_log_remove_handler(serial_control->log_handler);
        tavo_hal_serial_deinit(serial_control->log_serial);
        serial_control->log_serial = nullptr;
    }
    if(handle) {
        tavo_hal_serial_init(handle, serial_control->log_config_serial_baud_rate);
        flush_early_log(handle);
        serial_control->log_handler.callback = log_sink;
        serial_control->log_handler.context = handle;
        serial_control->log_serial = handle;
        tavo_log_add_handler(serial_control->log_handler);
    }
}

// Compares against the configured id rather than `log_serial`, so it is true even while the log is
// parked. With TavoHalSerialIdMax configured, no handle matches.
bool is_log_port(TavoHalSerialHandle* handle) {
    return serial_control->log_config_serial_id == handle->id;
}

void handle_message(TavoHalSerialControlMessage* message, bool* stop) {
    switch(message->type) {
    case TavoHalSerialControlMessageTypeStop: *stop = true; break;
    // A held port yields null and changes nothing. For the log port, the log is removed and the
    // port de-inited before the handle is given out.
    case TavoHalSerialControlMessageTypeAcquire: {
        TavoHalSerialHandle* handle = &serial_control->handles[message->input.id];
        if(handle->in_use) {
            message->output.handle = nullptr;
            break;
        }
        if(is_log_port(handle)) set_log_serial(nullptr);
        handle->in_use = true;
        message->output.handle = handle;
        break;
    }
    // Releasing a handle that is not held fails the check. When the configured log port is
    // released, it comes straight back up as the log port at the log baud.
    case TavoHalSerialControlMessageTypeRelease: {
        TavoHalSerialHandle* handle = message->input.handle;
        tavo_check(handle->in_use);
        tavo_hal_serial_deinit(handle);
        handle->in_use = false;
        if(is_log_port(handle)) set_log_serial(handle);
        break;
    }
    case TavoHalSerialControlMessageTypeIsBusy:
        message->output.busy = serial_control->handles[message->input.id].in_use;
        break;
    // The config is stored even when the port is held. In that case `handle` stays null and the
    // log starts only when the holder releases the port.
    case TavoHalSerialControlMessageTypeLogging: {
        serial_control->log_config_serial_id = message->input.logging.id;
        serial_control->log_config_serial_baud_rate = message->input.logging.baud_rate;
        TavoHalSerialHandle* handle = nullptr;
        TavoHalSerialId id = message->input.logging.id;
        if(id < TavoHalSerialIdMax && !serial_control->handles[id].in_use) handle = &serial_control->handles[id];
        set_log_serial(nullptr);
        set_log_serial(handle);
        break;
    }
    // Any unknown message type is treated as a failed check.
    default: tavo_crash(TAVO_CRASH_CODE_CHECK);
    }
}

int32_t serial_control_thread(void* context) {
    (void)context;
    bool stop = false;
    // After Stop, the loop keeps running until the queue is empty, so callers already waiting
    // still get their flag set.
    while(!stop || tavo_message_queue_get_count(serial_control->queue) > 0) {
        TavoHalSerialControlMessage* message = nullptr;
        tavo_check(tavo_message_queue_get(serial_control->queue, &message, TavoWaitForever) == TavoStatusOk);
        handle_message(message, &stop);
        // Set only after handle_message, so the caller reads outputs that are already written.
        tavo_event_flag_set(message->api_lock, kApiLockDone);
    }
    return 0;
}

// Every call is one message handled on the control thread; the caller waits for it to be done.
void call(TavoHalSerialControlMessage* message) {
    // Each call gets its own flag, which the caller frees after its wait. The thread touches the
    // flag only through `set`.
    message->api_lock = tavo_event_flag_alloc();
    // Queue items are pointers (item size is sizeof a pointer), so the queue copies the address
    // and not the message.
    TavoHalSerialControlMessage* pointer = message;
    tavo_check(tavo_message_queue_put(serial_control->queue, &pointer, TavoWaitForever) == TavoStatusOk);
    tavo_event_flag_wait(message->api_lock, kApiLockDone, TavoFlagWaitAny, TavoWaitForever);
    tavo_event_flag_free(message->api_lock);
}

} // namespace

// Must run before any log line that should be kept. It resets the buffer and starts capture.
void tavo_hal_serial_control_init_early(void) {
    early_log.length = 0;
    early_log.capturing = true;
    tavo_log_add_handler(early_log_handler);
}

// May run only once. The log stays off (id TavoHalSerialIdMax) until
// tavo_hal_serial_control_set_logging_config picks a port. The queue holds 8 pending requests.
void tavo_hal_serial_control_init(void) {
    tavo_check(serial_control == nullptr);
    serial_control = (TavoHalSerialControl*)malloc(sizeof(TavoHalSerialControl));
    for(int i = 0; i < TavoHalSerialIdMax; i++) {
        serial_control->handles[i].id = (TavoHalSerialId)i;
        serial_control->handles[i].in_use = false;
    }
    serial_control->queue = tavo_message_queue_alloc(8, sizeof(TavoHalSerialControlMessage*));
    serial_control->thread = tavo_thread_alloc_ex("SerialControlDriver", 768, serial_control_thread, nullptr);
    tavo_thread_set_priority(serial_control->thread, TavoThreadPriorityHighest);
    serial_control->log_config_serial_id = TavoHalSerialIdMax;
    serial_control->log_serial = nullptr;
    tavo_thread_start(serial_control->thread);
}

// Returns null when the port is already held; the id check rejects TavoHalSerialIdMax here.
TavoHalSerialHandle* tavo_hal_serial_control_acquire(TavoHalSerialId id) {
    tavo_check(serial_control);
    tavo_check(id < TavoHalSerialIdMax);
    TavoHalSerialControlMessage message = {};
    message.type = TavoHalSerialControlMessageTypeAcquire;
    message.input.id = id;
    call(&message);
    return message.output.handle;
}

void tavo_hal_serial_control_release(TavoHalSerialHandle* handle) {
    tavo_check(serial_control);
    tavo_check(handle);
    TavoHalSerialControlMessage message = {};
    message.type = TavoHalSerialControlMessageTypeRelease;
    message.input.handle = handle;
    call(&message);
}

// TavoHalSerialIdMax is allowed and turns the log off, yet the baud must still lie in
// 9600..4,000,000. For example, 9599 or 4,000,001 fails the check and the process exits, as
// LogRateTest shows.
void tavo_hal_serial_control_set_logging_config(TavoHalSerialId id, uint32_t baud_rate) {
    tavo_check(id <= TavoHalSerialIdMax);
    tavo_check(baud_rate >= kLogMinBaud && baud_rate <= kLogMaxBaud);
    if(id < TavoHalSerialIdMax) tavo_check(tavo_hal_serial_is_baud_rate_supported(nullptr, baud_rate));
    if(!serial_control) return;
    TavoHalSerialControlMessage message = {};
    message.type = TavoHalSerialControlMessageTypeLogging;
    message.input.logging.id = id;
    message.input.logging.baud_rate = baud_rate;
    call(&message);
}

// Reads `in_use` on the control thread, so the answer reflects every acquire and release queued
// before it.
bool tavo_hal_serial_control_is_busy(TavoHalSerialId id) {
    tavo_check(serial_control);
    tavo_check(id < TavoHalSerialIdMax);
    TavoHalSerialControlMessage message = {};
    message.type = TavoHalSerialControlMessageTypeIsBusy;
    message.input.id = id;
    call(&message);
    return message.output.busy;
}
