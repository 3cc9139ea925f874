/*
 * Declares the opaque message queue, its allocation and release, put and get with a timeout, and
 * queries for capacity, message size, queued count and free slots. The exported contract lets an
 * event loop watch a queue for messages and for free space.
 */
#pragma once
#include "tavo/core/base.h"
#include "tavo/core/event_loop_link.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoMessageQueue TavoMessageQueue;

// Messages are copied by value, first in first out.
TavoMessageQueue* tavo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);
void tavo_message_queue_free(TavoMessageQueue* queue);
TavoStatus tavo_message_queue_put(TavoMessageQueue* queue, const void* msg, uint32_t timeout);
TavoStatus tavo_message_queue_get(TavoMessageQueue* queue, void* msg, uint32_t timeout);
uint32_t tavo_message_queue_get_capacity(TavoMessageQueue* queue);
uint32_t tavo_message_queue_get_message_size(TavoMessageQueue* queue);
uint32_t tavo_message_queue_get_count(TavoMessageQueue* queue);
uint32_t tavo_message_queue_get_space(TavoMessageQueue* queue);

extern const TavoEventLoopContract tavo_message_queue_event_loop_contract;

#ifdef __cplusplus
}
#endif
