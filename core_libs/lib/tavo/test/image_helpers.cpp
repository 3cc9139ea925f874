// The assert test needs assert() active in every build type.
#undef NDEBUG
#include "image_helpers.h"

#include "tavo/core/check.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

namespace {
TavoHalMemoryHeapTrackMode test_heap_track_mode = TavoHalMemoryHeapTrackModeNone;
TavoBoard test_board;

TavoHalMemoryHeapTrackMode test_board_heap_track_mode(void) {
    return test_heap_track_mode;
}
} // namespace

void test_set_heap_track_mode(TavoHalMemoryHeapTrackMode mode) {
    test_heap_track_mode = mode;
    test_board = tavo_board_default;
    test_board.heap_track_mode = test_board_heap_track_mode;
    tavo_board_install(&test_board);
}

// Kept where the compiler must assume they are used, so the allocations are not optimised away.
void* volatile test_kept_block;
void* volatile test_passing_block;

int32_t test_leaky_thread(void*) {
    test_kept_block = malloc(100);
    test_passing_block = malloc(40);
    free(test_passing_block);
    return 0;
}

void* test_image_malloc(size_t size) {
    return malloc(size);
}
void test_image_free(void* p) {
    free(p);
}
void* test_image_calloc(size_t count, size_t size) {
    return calloc(count, size);
}
void* test_image_realloc(void* p, size_t size) {
    return realloc(p, size);
}
char* test_image_strdup(const char* s) {
    return strdup(s);
}
void test_image_abort() {
    abort();
}
void test_image_assert(int value) {
    assert(value == 42);
}
__attribute__((noinline)) void test_image_check_positive(int value) {
    tavo_check(value > 0);
}
