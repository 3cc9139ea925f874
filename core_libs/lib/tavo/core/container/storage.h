#pragma once
// Node storage shared by the containers: every node is its own block of the system heap, and
// objects are constructed in place because image code is built without the throwing `new`.
#include <new>
#include <stdlib.h>
#include <utility>

namespace tavo {

template <typename T, typename... Args> T* node_new(Args&&... args) {
    void* block = malloc(sizeof(T));
    return ::new(block) T(std::forward<Args>(args)...);
}

template <typename T> void node_delete(T* node) {
    if(!node) return;
    node->~T();
    free(node);
}

} // namespace tavo
