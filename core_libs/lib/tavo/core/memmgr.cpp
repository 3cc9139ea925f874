// The system heap over the allocator of heap.cpp: the scheduler is suspended around every list
// change (no lock, never blocks), and per-thread tracking piggybacks on the same suspension.
#include "tavo/core/memmgr.h"
#include "tavo/core/board.h"
#include "tavo/core/check.h"
#include "tavo/core/container/hash_map.h"
#include "tavo/core/heap.h"
#include "tavo/core/kernel.h"

#include <FreeRTOS.h>
#include <task.h>

#include <stdlib.h>
#include <string.h>

namespace {

using AllocationMap = tavo::HashMap<uintptr_t, uint32_t>;
using ThreadDict = tavo::HashMap<uintptr_t, AllocationMap*>;

TavoHeap heap;
bool heap_ready = false;
ThreadDict* memmgr_heap_thread_dict = nullptr;
volatile uint32_t memmgr_heap_thread_trace_depth = 0;

// While raised, allocations and releases are not recorded (the maps' own must not be).
void trace_depth_enter() {
    memmgr_heap_thread_trace_depth = memmgr_heap_thread_trace_depth + 1;
}

void trace_depth_leave() {
    memmgr_heap_thread_trace_depth = memmgr_heap_thread_trace_depth - 1;
}

void heap_init() {
    const TavoHalMemoryRegion* region = tavo_board()->memory_region(0);
    tavo_check(region && region->start && region->size);
    tavo_heap_init(&heap, region->start, region->size);
    heap_ready = true;
    trace_depth_enter();
    memmgr_heap_thread_dict = tavo::node_new<ThreadDict>();
    trace_depth_leave();
}

AllocationMap* current_map() {
    if(memmgr_heap_thread_trace_depth || !memmgr_heap_thread_dict) return nullptr;
    TaskHandle_t task = xTaskGetCurrentTaskHandle();
    if(!task) return nullptr;
    AllocationMap** map = memmgr_heap_thread_dict->get((uintptr_t)task);
    return map ? *map : nullptr;
}

} // namespace

extern "C" void* pvPortMalloc(size_t size) {
    if(tavo_kernel_is_isr()) tavo_crash("memmgt in ISR");
    vTaskSuspendAll();
    if(!heap_ready) heap_init();
    uint32_t block_size = 0;
    void* p = tavo_heap_alloc(&heap, size, &block_size);
    if(p) {
        AllocationMap* map = current_map();
        if(map) {
            trace_depth_enter();
            map->set((uintptr_t)p, block_size);
            trace_depth_leave();
        }
    }
    (void)xTaskResumeAll();
    if(!p) tavo_crash(size == 0 ? "malloc(0)" : "out of memory");
    if((uintptr_t)p % TAVO_HEAP_ALIGNMENT) tavo_crash("FreeRTOS Assert");
    return p;
}

extern "C" void vPortFree(void* p) {
    if(tavo_kernel_is_isr()) tavo_crash("memmgt in ISR");
    if(!p) return;
    tavo_assert(heap_ready && tavo_heap_contains(&heap, p));
    if(!tavo_heap_is_allocated(&heap, p)) tavo_crash("FreeRTOS Assert");
    vTaskSuspendAll();
    AllocationMap* map = current_map();
    if(map) {
        trace_depth_enter();
        map->erase((uintptr_t)p);
        trace_depth_leave();
    }
    TavoHeapRelease result = tavo_heap_release(&heap, p);
    (void)xTaskResumeAll();
    tavo_assert(result == TavoHeapReleaseOk);
}

extern "C" bool memmgr_heap_is_ready(void) {
    return heap_ready;
}

extern "C" size_t xPortGetTotalHeapSize(void) {
    tavo_assert(heap_ready);
    return heap.total;
}

extern "C" size_t xPortGetFreeHeapSize(void) {
    return heap.xFreeBytesRemaining;
}

extern "C" size_t xPortGetMinimumEverFreeHeapSize(void) {
    return heap.xMinimumEverFreeBytesRemaining;
}

// The C library's allocation functions. In the simulator build the image's references to these
// names are renamed at compile time (see libc_redirect.h), so these definitions serve the image only
// and the host runtime keeps its own allocator.
extern "C" void* malloc(size_t size) {
    return pvPortMalloc(size);
}

extern "C" void free(void* p) {
    vPortFree(p);
}

extern "C" void* calloc(size_t count, size_t size) {
    uint64_t total = (uint64_t)count * size;
    // An overflowing product cannot be served by any 32-bit memory.
    if(total > 0xFFFFFFFFU) tavo_crash("out of memory");
    return pvPortMalloc((size_t)total);
}

extern "C" void* realloc(void* p, size_t size) {
    if(size == 0) {
        vPortFree(p);
        return nullptr;
    }
    void* fresh = pvPortMalloc(size);
    if(p) {
        size_t old_size = tavo_heap_block_size(p) - TAVO_HEAP_HEADER_SIZE;
        memcpy(fresh, p, old_size < size ? old_size : size);
        vPortFree(p);
    }
    return fresh;
}

extern "C" char* strdup(const char* s) {
    // The C library declares `s` non-null; look at it through a copy the compiler cannot reason about.
    const char* volatile text = s;
    tavo_check(text);
    size_t size = strlen(s) + 1;
    char* copy = static_cast<char*>(pvPortMalloc(size));
    memcpy(copy, s, size);
    return copy;
}

// newlib's re-entrant hooks, wrapped at link time on the board.
extern "C" void* __wrap__malloc_r(void*, size_t size) {
    return malloc(size);
}
extern "C" void __wrap__free_r(void*, void* p) {
    free(p);
}
extern "C" void* __wrap__calloc_r(void*, size_t count, size_t size) {
    return calloc(count, size);
}
extern "C" void* __wrap__realloc_r(void*, void* p, size_t size) {
    return realloc(p, size);
}

extern "C" void* memmgr_alloc_from_pool(size_t size) {
    void* p = tavo_board()->memory_pool_alloc(size);
    return p ? p : malloc(size);
}

extern "C" void memmgr_heap_enable_thread_trace(void* thread_id) {
    vTaskSuspendAll();
    if(!heap_ready) heap_init();
    trace_depth_enter();
    tavo_check(!memmgr_heap_thread_dict->get((uintptr_t)thread_id));
    memmgr_heap_thread_dict->set((uintptr_t)thread_id, tavo::node_new<AllocationMap>());
    trace_depth_leave();
    (void)xTaskResumeAll();
}

extern "C" void memmgr_heap_disable_thread_trace(void* thread_id) {
    vTaskSuspendAll();
    trace_depth_enter();
    AllocationMap** map = memmgr_heap_thread_dict ? memmgr_heap_thread_dict->get((uintptr_t)thread_id) : nullptr;
    tavo_check(map);
    tavo::node_delete(*map);
    memmgr_heap_thread_dict->erase((uintptr_t)thread_id);
    trace_depth_leave();
    (void)xTaskResumeAll();
}

extern "C" size_t memmgr_heap_get_thread_memory(void* thread_id) {
    size_t total = 0xFFFFFFFFU;
    vTaskSuspendAll();
    trace_depth_enter();
    AllocationMap** map = memmgr_heap_thread_dict ? memmgr_heap_thread_dict->get((uintptr_t)thread_id) : nullptr;
    if(map) {
        total = 0;
        (*map)->for_each([&](uintptr_t p, uint32_t size) {
            if(p && tavo_heap_is_allocated(&heap, (void*)p)) total += size;
        });
    }
    trace_depth_leave();
    (void)xTaskResumeAll();
    return total;
}
