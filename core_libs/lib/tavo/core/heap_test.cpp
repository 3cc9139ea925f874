/*
 * Tests the allocator over a private 1024-byte region, where block addresses, sizes and counts are
 * exact. The tests cover initialisation and alignment, size rounding, rejection of bad requests,
 * first fit, the split threshold, coalescing, zero-filling, refused releases, the watermark, and a
 * long random run checked against a model of live blocks.
 */
#include "tavo/core/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// A small region of our own, so block positions and counts are exact.
class HeapRegion : public ::testing::Test {
protected:
    // Several tests call this again to restart inside a loop. It reinitialises the heap over the
    // same bytes without clearing them.
    void SetUp() override { tavo_heap_init(&heap, region, sizeof(region)); }

    void* alloc(size_t size) { return tavo_heap_alloc(&heap, size, nullptr); }

    // Being 8-aligned makes `base` equal `region` and places the end marker at offset 1016.
    alignas(8) uint8_t region[1024] = {};
    TavoHeap heap;
};

TEST_F(HeapRegion, EndMarkerTakesTheLastEightBytes) {
    // 1024 bytes minus the 8-byte end marker leaves one free block of 1016.
    EXPECT_EQ(heap.xFreeBytesRemaining, sizeof(region) - 8);
    EXPECT_EQ(heap.xMinimumEverFreeBytesRemaining, sizeof(region) - 8);
    EXPECT_EQ(tavo_heap_free_block_count(&heap), 1u);
}

TEST_F(HeapRegion, UnalignedRegionStartIsMovedUp) {
    TavoHeap other;
    tavo_heap_init(&other, region + 3, 500);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(other.base) % 8, 0u);
    // Start at offset 3 moves up 5, leaving 495 bytes.
    EXPECT_EQ(other.total, 495u);
    void* p = tavo_heap_alloc(&other, 1, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
}

TEST_F(HeapRegion, BlockSizesIncludeHeaderAndRounding) {
    struct Case {
        size_t request;
        uint32_t block;
    };
    // Each block is the request plus the 8-byte header, rounded up to 8: 9+8=17→24, 100+8=108→112.
    for(Case c : {Case{1, 16}, Case{8, 16}, Case{9, 24}, Case{16, 24}, Case{17, 32}, Case{100, 112}}) {
        uint32_t block = 0;
        void* p = tavo_heap_alloc(&heap, c.request, &block);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(block, c.block) << c.request;
        EXPECT_EQ(tavo_heap_block_size(p), c.block) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    }
}

TEST_F(HeapRegion, RejectsZeroHugeAndMoreThanIsFree) {
    EXPECT_EQ(alloc(0), nullptr);
    EXPECT_EQ(alloc(0x80000000u), nullptr);
    // 1024 exceeds the 1016 free bytes.
    EXPECT_EQ(alloc(sizeof(region)), nullptr);
    // 1008+8 = 1016 exactly, so the whole block is taken, the remainder is 0, and no split
    // happens.
    EXPECT_NE(alloc(sizeof(region) - 16), nullptr); // the whole free block
    EXPECT_EQ(heap.xFreeBytesRemaining, 0u);
    EXPECT_EQ(alloc(1), nullptr);
}

TEST_F(HeapRegion, FirstFitTakesTheLowestFreeBlockThatFits) {
    // Layout: a(48) b(16) c(48) d(16), then the tail. Freeing a and c leaves two 48-byte holes
    // separated by live blocks.
    void* a = alloc(40);
    void* b = alloc(8);
    void* c = alloc(40);
    void* d = alloc(8);
    ASSERT_EQ(tavo_heap_release(&heap, a), TavoHeapReleaseOk);
    ASSERT_EQ(tavo_heap_release(&heap, c), TavoHeapReleaseOk);
    EXPECT_EQ(alloc(40), a);
    EXPECT_EQ(alloc(40), c);
    (void)b;
    (void)d;
}

TEST_F(HeapRegion, RemainderOfSixteenStaysWithTheBlockLargerIsSplit) {
    // A free hole of 40 bytes serves a 24-byte block whole; a 48-byte hole is split 24 + 24.
    for(uint32_t hole : {40u, 48u}) {
        SetUp();
        // Requesting hole-8 makes a block of exactly `hole`. The guard keeps the released hole
        // from merging with the free tail.
        void* h = alloc(hole - 8);
        void* guard = alloc(8);
        ASSERT_EQ(tavo_heap_release(&heap, h), TavoHeapReleaseOk);
        size_t free_before = heap.xFreeBytesRemaining;
        uint32_t block = 0;
        void* p = tavo_heap_alloc(&heap, 16, &block);
        EXPECT_EQ(p, h);
        // Request 16 needs 24. From 40 the remainder is 16 (not split); from 48 it is 24 (split).
        EXPECT_EQ(block, hole == 40 ? 40u : 24u) << hole;
        EXPECT_EQ(heap.xFreeBytesRemaining, free_before - block);
        if(hole == 48) {
            EXPECT_EQ(alloc(16), static_cast<uint8_t*>(h) + 24); // the split-off rest
        }
        (void)guard;
    }
}

TEST_F(HeapRegion, FreeingThreeNeighboursInAnyOrderLeavesOneFreeBlock) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        SetUp();
        size_t before = heap.xFreeBytesRemaining;
        // Three adjacent 32-byte blocks; `next_permutation` runs all 6 release orders.
        void* blocks[3] = {alloc(24), alloc(24), alloc(24)};
        for(int i : order) ASSERT_EQ(tavo_heap_release(&heap, blocks[i]), TavoHeapReleaseOk);
        EXPECT_EQ(heap.xFreeBytesRemaining, before);
        EXPECT_EQ(tavo_heap_free_block_count(&heap), 1u) << order[0] << order[1] << order[2];
        // Once everything has merged with the tail into one block at the region start, the full
        // 1008-byte request lands at `blocks[0]`.
        EXPECT_EQ(alloc(sizeof(region) - 16), blocks[0]);
    } while(std::next_permutation(order.begin(), order.end()));
}

TEST_F(HeapRegion, BlocksAreZeroWhenHandedOutAndWhenReturned) {
    uint8_t* p = static_cast<uint8_t*>(alloc(32));
    std::fill(p, p + 32, 0xAB);
    ASSERT_EQ(tavo_heap_release(&heap, p), TavoHeapReleaseOk);
    // The memory is still inside the region, so its bytes can be inspected after release.
    EXPECT_TRUE(std::all_of(p, p + 32, [](uint8_t b) { return b == 0; }));
    uint8_t* q = static_cast<uint8_t*>(alloc(32));
    EXPECT_TRUE(std::all_of(q, q + 32, [](uint8_t b) { return b == 0; }));
}

TEST_F(HeapRegion, DoubleFreeAndForeignPointersAreRefused) {
    void* p = alloc(8);
    void* q = alloc(8);
    ASSERT_EQ(tavo_heap_release(&heap, p), TavoHeapReleaseOk);
    size_t free_bytes = heap.xFreeBytesRemaining;
    EXPECT_EQ(tavo_heap_release(&heap, p), TavoHeapReleaseNotAllocated);
    // `q+8` makes the allocator read `q`'s zeroed payload as a header, where bit 31 is clear.
    EXPECT_EQ(tavo_heap_release(&heap, static_cast<uint8_t*>(q) + 8), TavoHeapReleaseNotAllocated);
    int outside = 0;
    EXPECT_EQ(tavo_heap_release(&heap, &outside), TavoHeapReleaseOutOfRegion);
    // Refused releases leave the free count unchanged.
    EXPECT_EQ(heap.xFreeBytesRemaining, free_bytes);
    EXPECT_TRUE(tavo_heap_is_allocated(&heap, q));
    EXPECT_FALSE(tavo_heap_is_allocated(&heap, p));
}

TEST_F(HeapRegion, WatermarkKeepsTheLowestFreeCount) {
    // A 200-byte request takes a 208-byte block, so the low point is 808. After release and a
    // 16-byte allocation, 992 bytes are free, which does not lower the mark.
    void* a = alloc(200);
    size_t low = heap.xFreeBytesRemaining;
    tavo_heap_release(&heap, a);
    alloc(16);
    EXPECT_EQ(heap.xMinimumEverFreeBytesRemaining, low);
}

TEST_F(HeapRegion, RandomMixKeepsTheListSortedAndTheCountsExact) {
    // Against a model of live blocks: free bytes always equal region minus live blocks.
    std::vector<std::pair<void*, uint32_t>> live;
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator makes every run repeat the same sequence.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const size_t usable = sizeof(region) - 8;
    for(int step = 0; step < 4000; step++) {
        // About two steps in three allocate 1 to 120 bytes. An allocation that fails when the
        // region is full or fragmented is simply not recorded.
        if(live.empty() || next() % 3) {
            uint32_t block = 0;
            void* p = tavo_heap_alloc(&heap, 1 + next() % 120, &block);
            if(p) live.push_back({p, block});
        } else {
            size_t i = next() % live.size();
            ASSERT_EQ(tavo_heap_release(&heap, live[i].first), TavoHeapReleaseOk);
            live.erase(live.begin() + (long)i);
        }
        size_t used = 0;
        for(auto& b : live) used += b.second;
        ASSERT_EQ(heap.xFreeBytesRemaining, usable - used);
    }
    for(auto& b : live) ASSERT_EQ(tavo_heap_release(&heap, b.first), TavoHeapReleaseOk);
    // Releasing everything must coalesce the region back into one free block.
    EXPECT_EQ(tavo_heap_free_block_count(&heap), 1u);
    EXPECT_EQ(heap.xFreeBytesRemaining, usable);
}

} // namespace
