/*
 * Wraps the C allocator and string functions. The allocators assert on failure, so a null result
 * stops the program instead of reaching the caller.
 */
#include "lv_mem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lv_log.h"

void* lv_malloc(size_t size) {
    // A zero size becomes 1, so malloc never returns a legal null that would trip the assertion.
    void* p = malloc(size == 0 ? 1 : size);
    LV_ASSERT_MALLOC(p);
    return p;
}

void* lv_malloc_zeroed(size_t size) {
    void* p = lv_malloc(size);
    memset(p, 0, size);
    return p;
}

void* lv_calloc(size_t num, size_t size) { return lv_malloc_zeroed(num * size); }

void* lv_realloc(void* data, size_t new_size) {
    // The same applies to realloc, where a zero size could free data and return null.
    void* p = realloc(data, new_size == 0 ? 1 : new_size);
    LV_ASSERT_MALLOC(p);
    return p;
}

void lv_free(void* data) { free(data); }
void lv_memcpy(void* dst, const void* src, size_t len) { memcpy(dst, src, len); }
void lv_memset(void* dst, uint8_t v, size_t len) { memset(dst, v, len); }
void lv_memzero(void* dst, size_t len) { memset(dst, 0, len); }
size_t lv_strlen(const char* str) { return strlen(str); }
int lv_strcmp(const char* s1, const char* s2) { return strcmp(s1, s2); }
char* lv_strcpy(char* dst, const char* src) { return strcpy(dst, src); }

char* lv_strdup(const char* src) {
    // The length includes the terminator, so the copy is terminated too.
    size_t len = strlen(src) + 1;
    char* dst = (char*)lv_malloc(len);
    memcpy(dst, src, len);
    return dst;
}

int lv_snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list va;
    va_start(va, format);
    int r = vsnprintf(buffer, count, format, va);
    va_end(va);
    return r;
}

int lv_vsnprintf(char* buffer, size_t count, const char* format, va_list va) { return vsnprintf(buffer, count, format, va); }
