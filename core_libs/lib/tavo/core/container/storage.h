#pragma once
// Node storage shared by the containers: every node is its own block of the system heap, and
// objects are constructed in place because image code is built without the throwing `new`.
#include <new>
#include <stdlib.h>
#include <utility>

// The containers are instantiated in image units and in host units (tests, tools) alike, and the
// linker keeps one copy of each instantiation whichever unit it came from; so they name the system
// heap directly rather than `malloc`, which means the host allocator in a host unit of the simulator
// build. A block allocated by one copy is then always released to the same heap by another.
#if defined(VELMORA_TARGET_SIM)
extern "C" {
void* tavo_system_malloc(size_t size) noexcept __asm__("tavo_malloc");
void* tavo_system_calloc(size_t count, size_t size) noexcept __asm__("tavo_calloc");
void tavo_system_free(void* p) noexcept __asm__("tavo_free");
}
#else
inline void* tavo_system_malloc(size_t size) {
    return malloc(size);
}
inline void* tavo_system_calloc(size_t count, size_t size) {
    return calloc(count, size);
}
inline void tavo_system_free(void* p) {
    free(p);
}
#endif

namespace tavo {

template <typename T, typename... Args> T* node_new(Args&&... args) {
    void* block = tavo_system_malloc(sizeof(T));
    return ::new(block) T(std::forward<Args>(args)...);
}

template <typename T> void node_delete(T* node) {
    if(!node) return;
    node->~T();
    tavo_system_free(node);
}

} // namespace tavo
