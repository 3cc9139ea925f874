// Stream buffers: a ring of bytes with one waiting reader and one waiting writer at most. Waiting is
// done on notification slot 0 of the waiting task, as the kernel reserves that slot for it.
#include "kernel_i.h"
#include "stream_buffer.h"

#include <string.h>

namespace {

// The same slot is used both to wait and to wake, so other users of slot 0 on a buffer's waiting
// task would disturb it.
constexpr UBaseType_t kNotifySlot = tskDEFAULT_INDEX_TO_NOTIFY;

// One storage byte always stays unused, so head == tail means empty and a full buffer holds length
// - 1 bytes. `reader` and `writer` each hold the one task blocked waiting for data or for space,
// or null when none is.
struct StreamBuffer {
    uint8_t* storage;
    size_t length; // storage bytes: one more than the buffer holds
    size_t head;   // next byte to read
    size_t tail;   // next byte to write
    // `trigger` is the number of available bytes a send must reach before it wakes the waiting
    // reader.
    size_t trigger;
    TaskHandle_t reader;
    TaskHandle_t writer;
    bool dynamic;
};
static_assert(sizeof(StreamBuffer) <= sizeof(StaticStreamBuffer_t), "StaticStreamBuffer_t too small");

StreamBuffer* sb_of(StreamBufferHandle_t h) { return reinterpret_cast<StreamBuffer*>(h); }

// The read index may lie ahead of the write index in the ring. For example, length 8, head 6 and
// tail 2 give (2 + 8 - 6) % 8 = 4 bytes.
size_t available(const StreamBuffer* b) { return (b->tail + b->length - b->head) % b->length; }
size_t capacity(const StreamBuffer* b) { return b->length - 1; }
size_t space(const StreamBuffer* b) { return capacity(b) - available(b); }

StreamBuffer* init_buffer(void* memory, uint8_t* storage, size_t length, size_t trigger, bool dynamic) {
    // A length of at least 2 leaves room for at least one byte.
    configASSERT(length >= 2 && trigger <= length - 1);
    StreamBuffer* b = static_cast<StreamBuffer*>(memory);
    memset(static_cast<void*>(b), 0, sizeof(StreamBuffer));
    b->storage = storage;
    b->length = length;
    // A zero trigger is stored as 1, so any write wakes a waiting reader.
    b->trigger = trigger == 0 ? 1 : trigger;
    b->dynamic = dynamic;
    return b;
}

size_t write_bytes(StreamBuffer* b, const uint8_t* data, size_t n) {
    // Only what fits is written; the caller learns from the return value how much went in.
    n = n < space(b) ? n : space(b);
    for(size_t i = 0; i < n; i++) {
        b->storage[b->tail] = data[i];
        b->tail = (b->tail + 1) % b->length;
    }
    return n;
}

size_t read_bytes(StreamBuffer* b, uint8_t* data, size_t n) {
    // At most the available bytes are read; an empty buffer yields 0.
    n = n < available(b) ? n : available(b);
    for(size_t i = 0; i < n; i++) {
        data[i] = b->storage[b->head];
        b->head = (b->head + 1) % b->length;
    }
    return n;
}

// Waits on notification slot 0 for the other side; `waiter` is the buffer's reader or writer field.
void wait_for_other_side(TaskHandle_t* waiter, TickType_t ticks) {
    // The clear masks are 0 and the value is not fetched: the notification carries only the wake.
    // The waiter field is cleared afterwards because a time-out returns without any waker having
    // cleared it.
    xTaskNotifyWaitIndexed(kNotifySlot, 0, 0, nullptr, ticks);
    taskENTER_CRITICAL();
    *waiter = nullptr;
    taskEXIT_CRITICAL();
}

void wake(TaskHandle_t* waiter, BaseType_t* woken_from_isr, bool from_isr) {
    // The field is cleared before notifying, so a second send or receive does not wake the same
    // task again.
    if(*waiter == nullptr) return;
    TaskHandle_t t = *waiter;
    *waiter = nullptr;
    if(from_isr) (void)xTaskGenericNotifyFromISR(t, kNotifySlot, 0, eNoAction, nullptr, woken_from_isr);
    else (void)xTaskGenericNotify(t, kNotifySlot, 0, eNoAction, nullptr);
}

size_t send(StreamBuffer* b, const void* data, size_t n, BaseType_t* woken, bool from_isr) {
    UBaseType_t mask = 0;
    if(from_isr) mask = taskENTER_CRITICAL_FROM_ISR();
    else taskENTER_CRITICAL();
    size_t written = write_bytes(b, static_cast<const uint8_t*>(data), n);
    // A reader is woken only once the available bytes reach the trigger. With a trigger of 4, a
    // write that leaves 3 bytes available wakes no one.
    if(written > 0 && available(b) >= b->trigger) wake(&b->reader, woken, from_isr);
    if(from_isr) taskEXIT_CRITICAL_FROM_ISR(mask);
    else taskEXIT_CRITICAL();
    return written;
}

size_t receive(StreamBuffer* b, void* data, size_t n, BaseType_t* woken, bool from_isr) {
    UBaseType_t mask = 0;
    if(from_isr) mask = taskENTER_CRITICAL_FROM_ISR();
    else taskENTER_CRITICAL();
    size_t read = read_bytes(b, static_cast<uint8_t*>(data), n);
    // Any byte read frees space, so a waiting writer is always woken.
    if(read > 0) wake(&b->writer, woken, from_isr);
    if(from_isr) taskEXIT_CRITICAL_FROM_ISR(mask);
    else taskEXIT_CRITICAL();
    return read;
}

} // namespace

extern "C" StreamBufferHandle_t xStreamBufferGenericCreateStatic(size_t xBufferSizeBytes, size_t xTriggerLevelBytes,
                                                                 BaseType_t xIsMessageBuffer,
                                                                 uint8_t* const pucStreamBufferStorageArea,
                                                                 StaticStreamBuffer_t* const pxStaticStreamBuffer) {
    configASSERT(xIsMessageBuffer == pdFALSE); // message buffers are not used by this system
    configASSERT(pucStreamBufferStorageArea != nullptr && pxStaticStreamBuffer != nullptr);
    // The storage length passed is xBufferSizeBytes itself, so a static buffer holds one byte
    // fewer than that size.
    return reinterpret_cast<StreamBufferHandle_t>(init_buffer(pxStaticStreamBuffer, pucStreamBufferStorageArea,
                                                              xBufferSizeBytes, xTriggerLevelBytes, false));
}

extern "C" StreamBufferHandle_t xStreamBufferGenericCreate(size_t xBufferSizeBytes, size_t xTriggerLevelBytes,
                                                           BaseType_t xIsMessageBuffer) {
    configASSERT(xIsMessageBuffer == pdFALSE);
    // One extra byte is allocated so the buffer holds the full requested size.
    size_t length = xBufferSizeBytes + 1;
    uint8_t* block = static_cast<uint8_t*>(pvPortMalloc(sizeof(StreamBuffer) + length));
    if(block == nullptr) return nullptr;
    return reinterpret_cast<StreamBufferHandle_t>(
        init_buffer(block, block + sizeof(StreamBuffer), length, xTriggerLevelBytes, true));
}

// Static buffers are not released; their memory belongs to the creator.
extern "C" void vStreamBufferDelete(StreamBufferHandle_t xStreamBuffer) {
    StreamBuffer* b = sb_of(xStreamBuffer);
    configASSERT(b != nullptr);
    if(b->dynamic) vPortFree(b);
}

extern "C" size_t xStreamBufferSend(StreamBufferHandle_t xStreamBuffer, const void* pvTxData, size_t xDataLengthBytes,
                                    TickType_t xTicksToWait) {
    StreamBuffer* b = sb_of(xStreamBuffer);
    configASSERT(b != nullptr && (pvTxData != nullptr || xDataLengthBytes == 0));
    // More than the buffer holds can never fit at once: waiting for an empty buffer is enough.
    size_t needed = xDataLengthBytes < capacity(b) ? xDataLengthBytes : capacity(b);
    // With a zero wait the send goes straight through and writes whatever fits.
    if(xTicksToWait != 0) {
        TimeOut_t timeout;
        vTaskSetTimeOutState(&timeout);
        for(;;) {
            taskENTER_CRITICAL();
            // The space test and the writer registration share one critical section. A reader
            // freeing space after this point therefore finds the writer to wake.
            bool fits = space(b) >= needed;
            // A stale notification is cleared first, so an old one cannot end the coming wait at
            // once.
            if(!fits) {
                (void)xTaskNotifyStateClearIndexed(nullptr, kNotifySlot);
                configASSERT(b->writer == nullptr);
                b->writer = xTaskGetCurrentTaskHandle();
            }
            taskEXIT_CRITICAL();
            if(fits) break;
            wait_for_other_side(&b->writer, xTicksToWait);
            // After each wake the loop retries with the remaining ticks. On time-out it breaks and
            // sends anyway, so a partial write, or none, is possible.
            if(xTaskCheckForTimeOut(&timeout, &xTicksToWait)) break;
        }
    }
    // The caller must check the return value, since fewer bytes than requested may have been
    // written.
    return send(b, pvTxData, xDataLengthBytes, nullptr, false);
}

extern "C" size_t xStreamBufferSendFromISR(StreamBufferHandle_t xStreamBuffer, const void* pvTxData,
                                           size_t xDataLengthBytes, BaseType_t* const pxHigherPriorityTaskWoken) {
    StreamBuffer* b = sb_of(xStreamBuffer);
    configASSERT(b != nullptr && (pvTxData != nullptr || xDataLengthBytes == 0));
    return send(b, pvTxData, xDataLengthBytes, pxHigherPriorityTaskWoken, true);
}

extern "C" size_t xStreamBufferReceive(StreamBufferHandle_t xStreamBuffer, void* pvRxData, size_t xBufferLengthBytes,
                                       TickType_t xTicksToWait) {
    StreamBuffer* b = sb_of(xStreamBuffer);
    configASSERT(b != nullptr && (pvRxData != nullptr || xBufferLengthBytes == 0));
    // A receiver waits at most once and only when the buffer is empty. Data below the trigger is
    // returned at once.
    if(xTicksToWait != 0) {
        taskENTER_CRITICAL();
        bool empty = available(b) == 0;
        if(empty) {
            (void)xTaskNotifyStateClearIndexed(nullptr, kNotifySlot);
            configASSERT(b->reader == nullptr);
            b->reader = xTaskGetCurrentTaskHandle();
        }
        taskEXIT_CRITICAL();
        // After waking or timing out, whatever is available is read, possibly 0 bytes.
        if(empty) wait_for_other_side(&b->reader, xTicksToWait);
    }
    return receive(b, pvRxData, xBufferLengthBytes, nullptr, false);
}

extern "C" size_t xStreamBufferReceiveFromISR(StreamBufferHandle_t xStreamBuffer, void* pvRxData,
                                              size_t xBufferLengthBytes, BaseType_t* const pxHigherPriorityTaskWoken) {
    StreamBuffer* b = sb_of(xStreamBuffer);
    configASSERT(b != nullptr && (pvRxData != nullptr || xBufferLengthBytes == 0));
    // The interrupt variants never wait; they only report through pxHigherPriorityTaskWoken
    // whether a woken task should run.
    return receive(b, pvRxData, xBufferLengthBytes, pxHigherPriorityTaskWoken, true);
}

extern "C" size_t xStreamBufferBytesAvailable(StreamBufferHandle_t xStreamBuffer) {
    configASSERT(xStreamBuffer != nullptr);
    return available(sb_of(xStreamBuffer));
}

extern "C" size_t xStreamBufferSpacesAvailable(StreamBufferHandle_t xStreamBuffer) {
    configASSERT(xStreamBuffer != nullptr);
    return space(sb_of(xStreamBuffer));
}

extern "C" BaseType_t xStreamBufferIsEmpty(StreamBufferHandle_t xStreamBuffer) {
    return xStreamBufferBytesAvailable(xStreamBuffer) == 0 ? pdTRUE : pdFALSE;
}

extern "C" BaseType_t xStreamBufferIsFull(StreamBufferHandle_t xStreamBuffer) {
    return xStreamBufferSpacesAvailable(xStreamBuffer) == 0 ? pdTRUE : pdFALSE;
}

extern "C" BaseType_t xStreamBufferReset(StreamBufferHandle_t xStreamBuffer) {
    StreamBuffer* b = sb_of(xStreamBuffer);
    configASSERT(b != nullptr);
    BaseType_t r = pdFAIL;
    taskENTER_CRITICAL();
    // A reset is refused while a task waits on either side.
    if(b->reader == nullptr && b->writer == nullptr) {
        b->head = b->tail = 0;
        r = pdPASS;
    }
    taskEXIT_CRITICAL();
    return r;
}

extern "C" BaseType_t xStreamBufferSetTriggerLevel(StreamBufferHandle_t xStreamBuffer, size_t xTriggerLevel) {
    StreamBuffer* b = sb_of(xStreamBuffer);
    configASSERT(b != nullptr);
    // A trigger above the capacity could never be reached and is refused.
    if(xTriggerLevel > capacity(b)) return pdFALSE;
    b->trigger = xTriggerLevel == 0 ? 1 : xTriggerLevel;
    return pdTRUE;
}
