#pragma once
// The system heap: the kernel's heap entry points, the C library's allocation functions (malloc never
// returns null and always returns zeroed memory; exhaustion, size 0 and use from an interrupt crash),
// permanent pool blocks and per-thread allocation tracking.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* pvPortMalloc(size_t size);
void vPortFree(void* p);
size_t xPortGetTotalHeapSize(void);
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void);

// True once the first allocation has set the heap up.
bool memmgr_heap_is_ready(void);

// Memory that is never freed: kernel task blocks, service threads and their stacks.
void* memmgr_alloc_from_pool(size_t size);

// Per-thread accounting: while enabled, every block the thread allocates is recorded until freed.
void memmgr_heap_enable_thread_trace(void* thread_id);
void memmgr_heap_disable_thread_trace(void* thread_id);
// Bytes still allocated by a traced thread (blocks freed by other threads do not count);
// 0xFFFFFFFF for a thread without tracing.
size_t memmgr_heap_get_thread_memory(void* thread_id);

#ifdef __cplusplus
}
#endif
