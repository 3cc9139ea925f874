#pragma once
// Force-included into every image unit of the simulator build (VELMORA_IMAGE_FLAGS). It renames the
// image's references to the C library's allocation, assert and abort functions to the core's own
// symbols, so the image allocates from the system heap (the same region, the same watermark as on
// the board) while the host runtime around it (host threads, the C++ library, GoogleTest) keeps the
// host allocator. The first declaration of a function fixes its assembler name for the whole unit;
// the C library's own later declarations only repeat it.
#if defined(VELMORA_TARGET_SIM)
#include <stddef.h>

#ifdef __cplusplus
#define TAVO_REDIRECT_NOEXCEPT noexcept
extern "C" {
#else
#define TAVO_REDIRECT_NOEXCEPT
#endif

void* malloc(size_t size) TAVO_REDIRECT_NOEXCEPT __asm__("tavo_malloc");
void free(void* p) TAVO_REDIRECT_NOEXCEPT __asm__("tavo_free");
void* calloc(size_t count, size_t size) TAVO_REDIRECT_NOEXCEPT __asm__("tavo_calloc");
void* realloc(void* p, size_t size) TAVO_REDIRECT_NOEXCEPT __asm__("tavo_realloc");
char* strdup(const char* s) TAVO_REDIRECT_NOEXCEPT __asm__("tavo_strdup");
void abort(void) TAVO_REDIRECT_NOEXCEPT __asm__("tavo_abort") __attribute__((noreturn));
void __assert_fail(const char* assertion, const char* file, unsigned int line, const char* function)
    TAVO_REDIRECT_NOEXCEPT __asm__("tavo_assert_fail") __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
#undef TAVO_REDIRECT_NOEXCEPT
#endif
