/*
 * A first-fit allocator over one caller-supplied memory region. Free blocks form a singly linked
 * list in address order: it starts at the `xStart` sentinel inside `TavoHeap` and ends at a
 * zero-size end-marker header at the top of the region. Links are 32-bit offsets, converted by
 * `encode`/`decode`. Allocation unlinks the first block that is large enough and returns any large
 * remainder through `insert_free`. Release checks the pointer, then hands the block to
 * `insert_free`, which merges it with adjacent free blocks. `tavo_heap_init` must run before any
 * other call on the same `TavoHeap`.
 */
#include "tavo/core/heap.h"

#include <string.h>

namespace {

BlockLink_t* header_of(const void* p) {
    // Steps back from a user pointer to its header; it does no range check, so callers check `p`
    // first.
    return reinterpret_cast<BlockLink_t*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - TAVO_HEAP_HEADER_SIZE);
}

uint8_t* user_of(BlockLink_t* block) {
    return reinterpret_cast<uint8_t*>(block) + TAVO_HEAP_HEADER_SIZE;
}

// Adds the header size so that a block sitting at `base` (offset 0) encodes as 8 rather than 0.
// Zero stays reserved for "no block"; for example, a block at base+16 encodes as 24.
uint32_t encode(const TavoHeap* heap, const BlockLink_t* block) {
    if(!block) return 0;
    return (uint32_t)(reinterpret_cast<const uint8_t*>(block) - heap->base) + TAVO_HEAP_HEADER_SIZE;
}

// Exact inverse of `encode`; link 0 yields null.
BlockLink_t* decode(const TavoHeap* heap, uint32_t link) {
    if(!link) return nullptr;
    return reinterpret_cast<BlockLink_t*>(heap->base + link - TAVO_HEAP_HEADER_SIZE);
}

BlockLink_t* next_of(const TavoHeap* heap, const BlockLink_t* block) {
    return decode(heap, block->pxNextFreeBlock);
}

// Links `block` into the address-ordered free list, merging it with the free neighbours it touches.
void insert_free(TavoHeap* heap, BlockLink_t* block) {
    // Walks from the sentinel to the last free block below `block`. The end marker is above every
    // block, so the walk stops before it. `block` must not already be on the list.
    BlockLink_t* it = &heap->xStart;
    while(next_of(heap, it) && next_of(heap, it) < block) it = next_of(heap, it);

    // Merges backward when the predecessor ends exactly where `block` starts. The sentinel is
    // excluded because it lies outside the region. `block` then names the merged block, so the
    // forward merge below can grow it further.
    if(it != &heap->xStart && reinterpret_cast<uint8_t*>(it) + it->xBlockSize == reinterpret_cast<uint8_t*>(block)) {
        it->xBlockSize += block->xBlockSize;
        block = it;
    }
    BlockLink_t* after = next_of(heap, it);
    // Never merges into the end marker, whose zero size and null link close the list.
    if(after && after != heap->pxEnd &&
       reinterpret_cast<uint8_t*>(block) + block->xBlockSize == reinterpret_cast<uint8_t*>(after)) {
        block->xBlockSize += after->xBlockSize;
        block->pxNextFreeBlock = after->pxNextFreeBlock;
    } else {
        block->pxNextFreeBlock = encode(heap, after);
    }
    // After a backward merge `it == block`, which is already linked; otherwise the predecessor is
    // pointed at the new block.
    if(it != block) it->pxNextFreeBlock = encode(heap, block);
}

} // namespace

void tavo_heap_init(TavoHeap* heap, void* start, size_t size) {
    uintptr_t address = reinterpret_cast<uintptr_t>(start);
    // Rounds the start up to 8. A start at offset 3 moves up 5 bytes, so a size of 500 becomes
    // 495.
    uintptr_t aligned = (address + TAVO_HEAP_ALIGNMENT - 1) & ~(uintptr_t)(TAVO_HEAP_ALIGNMENT - 1);
    size -= aligned - address;
    heap->base = reinterpret_cast<uint8_t*>(aligned);
    heap->total = size;

    // The end marker takes the last 8-aligned header slot. With 495 bytes, aligned+487 rounds down
    // to aligned+480, so the first free block is 480 bytes.
    uintptr_t end = (aligned + size - TAVO_HEAP_HEADER_SIZE) & ~(uintptr_t)(TAVO_HEAP_ALIGNMENT - 1);
    heap->pxEnd = reinterpret_cast<BlockLink_t*>(end);
    heap->pxEnd->xBlockSize = 0;
    heap->pxEnd->pxNextFreeBlock = 0;

    BlockLink_t* first = reinterpret_cast<BlockLink_t*>(aligned);
    first->xBlockSize = (uint32_t)(end - aligned);
    first->pxNextFreeBlock = encode(heap, heap->pxEnd);
    heap->xStart.pxNextFreeBlock = encode(heap, first);
    heap->xStart.xBlockSize = 0;
    // Free counts include each free block's own header.
    heap->xFreeBytesRemaining = first->xBlockSize;
    heap->xMinimumEverFreeBytesRemaining = first->xBlockSize;
}

void* tavo_heap_alloc(TavoHeap* heap, size_t size, uint32_t* block_size) {
    // Rejects 0, any size with bit 31 set (that bit marks allocated blocks), and anything beyond
    // 32 bits.
    if(size == 0 || (size & TAVO_HEAP_ALLOCATED_BIT) || size > 0xFFFFFFFFU) return nullptr;
    uint32_t wanted = (uint32_t)size + TAVO_HEAP_HEADER_SIZE;
    // Adds the header, then rounds up to 8: 1→16, 9→24, 100→112.
    wanted = (wanted + TAVO_HEAP_ALIGNMENT - 1) & ~(TAVO_HEAP_ALIGNMENT - 1);
    // An early reject only. Enough free bytes in total can still be too fragmented to serve the
    // request, which the walk below detects.
    if(wanted == 0 || wanted > heap->xFreeBytesRemaining) return nullptr;

    BlockLink_t* prev = &heap->xStart;
    BlockLink_t* block = next_of(heap, prev);
    while(block != heap->pxEnd && block->xBlockSize < wanted) {
        prev = block;
        block = next_of(heap, block);
    }
    if(block == heap->pxEnd) return nullptr;

    // Unlinks the chosen block before splitting, so `insert_free` never sees it.
    prev->pxNextFreeBlock = block->pxNextFreeBlock;
    // Splits only when more than 16 bytes would be left over. A 40-byte block serving 24 keeps its
    // 16 spare bytes; a 48-byte block splits into 24 + 24.
    if(block->xBlockSize - wanted > TAVO_HEAP_MIN_SPLIT) {
        BlockLink_t* rest = reinterpret_cast<BlockLink_t*>(reinterpret_cast<uint8_t*>(block) + wanted);
        rest->xBlockSize = block->xBlockSize - wanted;
        block->xBlockSize = wanted;
        insert_free(heap, rest);
    }
    // Subtracts the whole block, including any unsplit remainder.
    heap->xFreeBytesRemaining -= block->xBlockSize;
    if(heap->xFreeBytesRemaining < heap->xMinimumEverFreeBytesRemaining) {
        heap->xMinimumEverFreeBytesRemaining = heap->xFreeBytesRemaining;
    }
    if(block_size) *block_size = block->xBlockSize;
    // Bit 31 set and link 0 together mark the block allocated; `tavo_heap_is_allocated` tests
    // both.
    block->xBlockSize |= TAVO_HEAP_ALLOCATED_BIT;
    block->pxNextFreeBlock = 0;
    uint8_t* user = user_of(block);
    // Zeroes only the requested bytes; rounding padding is left as it was.
    memset(user, 0, size);
    return user;
}

TavoHeapRelease tavo_heap_release(TavoHeap* heap, void* p) {
    // Each check returns before anything is modified.
    if(!tavo_heap_contains(heap, p)) return TavoHeapReleaseOutOfRegion;
    if(!tavo_heap_is_allocated(heap, p)) return TavoHeapReleaseNotAllocated;
    BlockLink_t* block = header_of(p);
    uint32_t size = block->xBlockSize & ~TAVO_HEAP_ALLOCATED_BIT;
    // The size must at least cover a header, and its payload must be smaller than the region.
    if(size < TAVO_HEAP_HEADER_SIZE || size - TAVO_HEAP_HEADER_SIZE >= heap->total) return TavoHeapReleaseBadSize;
    // Clears the allocated bit so `insert_free` sees a plain size.
    block->xBlockSize = size;
    heap->xFreeBytesRemaining += size;
    memset(p, 0, size - TAVO_HEAP_HEADER_SIZE);
    insert_free(heap, block);
    return TavoHeapReleaseOk;
}

bool tavo_heap_contains(const TavoHeap* heap, const void* p) {
    const uint8_t* address = static_cast<const uint8_t*>(p);
    // Spans the first possible user pointer (base+8) up to, but not including, the end marker.
    return address >= heap->base + TAVO_HEAP_HEADER_SIZE && address < reinterpret_cast<const uint8_t*>(heap->pxEnd);
}

bool tavo_heap_is_allocated(const TavoHeap* heap, const void* p) {
    if(!tavo_heap_contains(heap, p)) return false;
    const BlockLink_t* block = header_of(p);
    // A free block has bit 31 clear and a nonzero link (at least to the end marker), so it fails
    // both tests.
    return (block->xBlockSize & TAVO_HEAP_ALLOCATED_BIT) && block->pxNextFreeBlock == 0;
}

// No region check; `p` must be a user pointer from this allocator.
uint32_t tavo_heap_block_size(const void* p) {
    return header_of(p)->xBlockSize & ~TAVO_HEAP_ALLOCATED_BIT;
}

size_t tavo_heap_free_block_count(const TavoHeap* heap) {
    size_t count = 0;
    // Counts only blocks between the sentinel and the end marker, so a freshly initialised heap
    // reports 1.
    for(BlockLink_t* it = next_of(heap, &heap->xStart); it && it != heap->pxEnd; it = next_of(heap, it)) count++;
    return count;
}
