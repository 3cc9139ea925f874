#pragma once
// Test bodies that must allocate the way image code does (from the system heap), built as image code.
#include "tavo/core/board.h"
#include "tavo/core/memmgr.h"

#include <stddef.h>
#include <stdint.h>

// Installs a board that is the default one but for its heap tracking mode, `mode`.
void test_set_heap_track_mode(TavoHalMemoryHeapTrackMode mode);

// Thread body: keeps a 100-byte block and frees a 40-byte one.
int32_t test_leaky_thread(void* context);

void* test_image_malloc(size_t size);
void test_image_free(void* p);
void* test_image_calloc(size_t count, size_t size);
void* test_image_realloc(void* p, size_t size);
char* test_image_strdup(const char* s);
[[noreturn]] void test_image_abort();
void test_image_assert(int value);
// Fails a check unless `value` is positive (the failing call site lies inside this function).
void test_image_check_positive(int value);
