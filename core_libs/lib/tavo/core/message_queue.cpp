/*
 * Wraps a kernel static queue as a fixed-size, copy-by-value message queue whose control block,
 * event loop link and message storage sit in one heap block. The kernel's queue block is the first
 * member, so a TavoMessageQueue pointer also serves as the kernel handle; alloc checks this once.
 * Each successful put or get notifies linked event loops of readability or writability, and the
 * level callback lets a loop poll the same two conditions. Calls made from an interrupt or with
 * interrupts masked use the interrupt-safe kernel variants.
 */
#include "tavo/core/message_queue.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/sync_i.h"

#include <FreeRTOS.h>
#include <queue.h>

#include <stdlib.h>

// The kernel container must stay the first member, because handle_of casts the struct address
// straight to a queue handle.
struct TavoMessageQueue {
    StaticQueue_t container;
    TavoEventLoopLink event_loop_link;
    uint32_t msg_count;
    uint32_t msg_size;
    uint8_t buffer[]; // msg_count * msg_size bytes of message storage
};

namespace {

QueueHandle_t handle_of(TavoMessageQueue* queue) {
    return reinterpret_cast<QueueHandle_t>(queue);
}

TavoEventLoopLink* queue_get_link(TavoEventLoopObject* object) {
    tavo_assert(object);
    return &static_cast<TavoMessageQueue*>(object)->event_loop_link;
}

// Level for an event loop: In holds while at least one message is queued, and Out holds while at
// least one slot is free. Any other event crashes.
bool queue_get_level(TavoEventLoopObject* object, TavoEventLoopEvent event) {
    TavoMessageQueue* queue = static_cast<TavoMessageQueue*>(object);
    if(event == TavoEventLoopEventIn) return tavo_message_queue_get_count(queue) != 0;
    if(event == TavoEventLoopEventOut) return tavo_message_queue_get_space(queue) != 0;
    tavo_crash(nullptr);
}

} // namespace

const TavoEventLoopContract tavo_message_queue_event_loop_contract = {queue_get_link, queue_get_level};

TavoMessageQueue* tavo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(msg_count > 0 && msg_size > 0);
    // One block holds the header and the message storage. For 4 messages of 16 bytes that is
    // sizeof(TavoMessageQueue) + 64 bytes.
    TavoMessageQueue* queue = static_cast<TavoMessageQueue*>(malloc(sizeof(TavoMessageQueue) + msg_count * msg_size));
    queue->msg_count = msg_count;
    queue->msg_size = msg_size;
    // The static create must return the container's own address, which is the queue's address, so
    // every later cast through handle_of is valid.
    tavo_check(xQueueCreateStatic(msg_count, msg_size, queue->buffer, &queue->container) == handle_of(queue));
    return queue;
}

void tavo_message_queue_free(TavoMessageQueue* queue) {
    tavo_check(!tavo_kernel_is_irq_or_masked());
    tavo_check(queue);
    // The queue may be freed only when no event loop still has it linked for In or Out.
    tavo_check(!queue->event_loop_link.item_in && !queue->event_loop_link.item_out);
    vQueueDelete(handle_of(queue));
    free(queue);
}

TavoStatus tavo_message_queue_put(TavoMessageQueue* queue, const void* msg, uint32_t timeout) {
    tavo_check(queue);
    if(tavo_kernel_is_irq_or_masked()) {
        // From an interrupt a put cannot block, so only a zero timeout is accepted, and a full
        // queue returns ErrorResource at once.
        if(!msg || timeout != 0) return TavoStatusErrorParameter;
        BaseType_t woken = pdFALSE;
        if(xQueueSendToBackFromISR(handle_of(queue), msg, &woken) != pdTRUE) return TavoStatusErrorResource;
        portYIELD_FROM_ISR(woken);
    } else {
        if(!msg) return TavoStatusErrorParameter;
        // When the queue stays full, tavo_sync_wait_status chooses the returned status from the
        // timeout.
        if(xQueueSendToBack(handle_of(queue), msg, timeout) != pdTRUE) return tavo_sync_wait_status(false, timeout);
    }
    // Notifying In after the copy means a woken loop finds the message already in the queue.
    tavo_event_loop_link_notify(&queue->event_loop_link, TavoEventLoopEventIn);
    return TavoStatusOk;
}

TavoStatus tavo_message_queue_get(TavoMessageQueue* queue, void* msg, uint32_t timeout) {
    tavo_check(queue);
    if(tavo_kernel_is_irq_or_masked()) {
        if(!msg || timeout != 0) return TavoStatusErrorParameter;
        BaseType_t woken = pdFALSE;
        if(xQueueReceiveFromISR(handle_of(queue), msg, &woken) != pdTRUE) return TavoStatusErrorResource;
        portYIELD_FROM_ISR(woken);
    } else {
        if(!msg) return TavoStatusErrorParameter;
        if(xQueueReceive(handle_of(queue), msg, timeout) != pdTRUE) return tavo_sync_wait_status(false, timeout);
    }
    tavo_event_loop_link_notify(&queue->event_loop_link, TavoEventLoopEventOut);
    return TavoStatusOk;
}

uint32_t tavo_message_queue_get_capacity(TavoMessageQueue* queue) {
    tavo_check(queue);
    return queue->msg_count;
}

uint32_t tavo_message_queue_get_message_size(TavoMessageQueue* queue) {
    tavo_check(queue);
    return queue->msg_size;
}

uint32_t tavo_message_queue_get_count(TavoMessageQueue* queue) {
    tavo_check(queue);
    if(tavo_kernel_is_irq_or_masked()) return (uint32_t)uxQueueMessagesWaitingFromISR(handle_of(queue));
    return (uint32_t)uxQueueMessagesWaiting(handle_of(queue));
}

uint32_t tavo_message_queue_get_space(TavoMessageQueue* queue) {
    tavo_check(queue);
    if(tavo_kernel_is_irq_or_masked()) {
        TAVO_CRITICAL_ENTER();
        // Free space is capacity minus waiting messages, read inside a critical section so the
        // count cannot change between the two reads.
        uint32_t space = queue->msg_count - (uint32_t)uxQueueMessagesWaitingFromISR(handle_of(queue));
        TAVO_CRITICAL_EXIT();
        return space;
    }
    return (uint32_t)uxQueueSpacesAvailable(handle_of(queue));
}
