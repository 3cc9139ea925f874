/*
 * Wraps a kernel static stream buffer in one heap block holding an event loop link, the trigger
 * level and the byte storage. The kernel block comes first, so the struct pointer is the kernel
 * handle. Send notifies linked loops with In only once the held bytes reach the trigger level,
 * while any successful receive notifies with Out. Both send and receive use the interrupt-safe
 * kernel call from an interrupt, where the timeout is not passed on.
 */
#include "tavo/core/stream_buffer.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"

#include <FreeRTOS.h>
#include <stream_buffer.h>

#include <stdlib.h>

struct TavoStreamBuffer {
    StaticStreamBuffer_t container;
    TavoEventLoopLink event_loop_link;
    size_t trigger_level;
    uint8_t buffer[]; // size + 1 bytes: the kernel keeps one byte free to tell full from empty
};

namespace {

StreamBufferHandle_t handle_of(TavoStreamBuffer* sb) {
    return reinterpret_cast<StreamBufferHandle_t>(sb);
}

TavoEventLoopLink* stream_get_link(TavoEventLoopObject* object) {
    tavo_assert(object);
    return &static_cast<TavoStreamBuffer*>(object)->event_loop_link;
}

// Unlike the notification in send, the In level ignores the trigger level: a single held byte is
// enough.
bool stream_get_level(TavoEventLoopObject* object, TavoEventLoopEvent event) {
    StreamBufferHandle_t handle = handle_of(static_cast<TavoStreamBuffer*>(object));
    if(event == TavoEventLoopEventIn) return xStreamBufferBytesAvailable(handle) != 0;
    if(event == TavoEventLoopEventOut) return xStreamBufferSpacesAvailable(handle) != 0;
    tavo_crash(nullptr);
}

} // namespace

const TavoEventLoopContract tavo_stream_buffer_event_loop_contract = {stream_get_link, stream_get_level};

TavoStreamBuffer* tavo_stream_buffer_alloc(size_t size, size_t trigger_level) {
    tavo_check(size != 0);
    // A request for 64 bytes allocates the header plus 65 bytes, and 65 is passed to the kernel as
    // the buffer length.
    TavoStreamBuffer* sb = static_cast<TavoStreamBuffer*>(malloc(sizeof(TavoStreamBuffer) + size + 1));
    sb->trigger_level = trigger_level;
    tavo_check(xStreamBufferCreateStatic(size + 1, trigger_level, sb->buffer, &sb->container) == handle_of(sb));
    return sb;
}

void tavo_stream_buffer_free(TavoStreamBuffer* sb) {
    tavo_check(sb);
    // The buffer may be freed only when no event loop still has it linked.
    tavo_check(!sb->event_loop_link.item_in && !sb->event_loop_link.item_out);
    vStreamBufferDelete(handle_of(sb));
    free(sb);
}

size_t tavo_stream_buffer_send(TavoStreamBuffer* sb, const void* data, size_t length, uint32_t timeout) {
    tavo_check(sb);
    size_t sent;
    if(tavo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        sent = xStreamBufferSendFromISR(handle_of(sb), data, length, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        sent = xStreamBufferSend(handle_of(sb), data, length, timeout);
    }
    // With a trigger level of 8, sending 3 bytes into an empty buffer notifies no one. A later
    // send that brings the total to 8 or more notifies In.
    if(sent && xStreamBufferBytesAvailable(handle_of(sb)) >= sb->trigger_level) {
        tavo_event_loop_link_notify(&sb->event_loop_link, TavoEventLoopEventIn);
    }
    return sent;
}

size_t tavo_stream_buffer_receive(TavoStreamBuffer* sb, void* data, size_t length, uint32_t timeout) {
    tavo_check(sb);
    size_t received;
    if(tavo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        received = xStreamBufferReceiveFromISR(handle_of(sb), data, length, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        received = xStreamBufferReceive(handle_of(sb), data, length, timeout);
    }
    if(received) tavo_event_loop_link_notify(&sb->event_loop_link, TavoEventLoopEventOut);
    return received;
}

size_t tavo_stream_buffer_bytes_available(TavoStreamBuffer* sb) {
    tavo_check(sb);
    return xStreamBufferBytesAvailable(handle_of(sb));
}
