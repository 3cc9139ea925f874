#pragma once
#include "tavo/core/base.h"
#include "tavo/core/event_loop_link.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoStreamBuffer TavoStreamBuffer;

// Exactly `size` bytes fit; a blocked reader is released (and loops are told) once `trigger_level`
// bytes are held.
TavoStreamBuffer* tavo_stream_buffer_alloc(size_t size, size_t trigger_level);
void tavo_stream_buffer_free(TavoStreamBuffer* stream_buffer);
size_t tavo_stream_buffer_send(TavoStreamBuffer* stream_buffer, const void* data, size_t length, uint32_t timeout);
size_t tavo_stream_buffer_receive(TavoStreamBuffer* stream_buffer, void* data, size_t length, uint32_t timeout);
size_t tavo_stream_buffer_bytes_available(TavoStreamBuffer* stream_buffer);

extern const TavoEventLoopContract tavo_stream_buffer_event_loop_contract;

#ifdef __cplusplus
}
#endif
