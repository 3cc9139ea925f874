#pragma once
// The allocator under the system heap: first fit over one address-ordered free list with
// coalescing, every block zero-filled when handed out and when returned. It knows nothing about
// threads or the kernel; memmgr.cpp wraps it with locking, tracking and the crash rules, and tests
// run it over small regions of their own.
#include <stddef.h>
#include <stdint.h>

// Header in front of every block. The next-free link is a 32-bit offset from the region start plus
// the header size (0 means none), so the header is 8 bytes on the board and on a 64-bit host alike.
typedef struct {
    uint32_t pxNextFreeBlock;
    uint32_t xBlockSize; // whole block including this header; bit 31 set while allocated
} BlockLink_t;

#define TAVO_HEAP_ALIGNMENT 8U
#define TAVO_HEAP_HEADER_SIZE ((uint32_t)sizeof(BlockLink_t))
#define TAVO_HEAP_MIN_SPLIT (TAVO_HEAP_HEADER_SIZE * 2U)
#define TAVO_HEAP_ALLOCATED_BIT 0x80000000U

typedef struct {
    uint8_t* base; // region start, 8-aligned
    size_t total;  // region size after alignment
    BlockLink_t xStart;
    BlockLink_t* pxEnd;
    size_t xFreeBytesRemaining;
    size_t xMinimumEverFreeBytesRemaining;
} TavoHeap;

typedef enum {
    TavoHeapReleaseOk,
    TavoHeapReleaseNotAllocated, // double free or a pointer that was never handed out
    TavoHeapReleaseOutOfRegion,
    TavoHeapReleaseBadSize,
} TavoHeapRelease;

void tavo_heap_init(TavoHeap* heap, void* start, size_t size);

// A zeroed block of at least `size` bytes, or null when the request cannot be served (size 0, bit 31
// set, or no free block large enough). `block_size` receives the whole block size when not null.
void* tavo_heap_alloc(TavoHeap* heap, size_t size, uint32_t* block_size);

// Returns the block to the free list, zero-filled. Nothing changes unless the result is Ok.
TavoHeapRelease tavo_heap_release(TavoHeap* heap, void* p);

bool tavo_heap_contains(const TavoHeap* heap, const void* p);
// True while `p` is the user pointer of a handed-out block.
bool tavo_heap_is_allocated(const TavoHeap* heap, const void* p);
// Whole size of the block behind user pointer `p` (allocated bit removed).
uint32_t tavo_heap_block_size(const void* p);
// Number of blocks on the free list; tests and benchmarks use it to see fragmentation.
size_t tavo_heap_free_block_count(const TavoHeap* heap);
