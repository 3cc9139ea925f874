/*
 * Growable array of trivially copyable values, stored in a block from the system heap that doubles
 * from 4 when full. Elements are moved with memcpy and memmove. It cannot be copied, the
 * destructor frees the block, and indexing does no bounds checks.
 */
#pragma once
// Growable array of trivially copyable values on the system heap.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <type_traits>

#include "tavo/core/container/storage.h"

namespace tavo {

template <typename T> class Array {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

public:
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() { tavo_system_free(data_); }

    void push_back(const T& value) {
        // Capacity grows 0 → 4 → 8 → 16, so pushes cost amortised constant time.
        if(size_ == capacity_) reserve(capacity_ ? capacity_ * 2 : 4);
        data_[size_++] = value;
    }

    void insert(size_t index, const T& value) {
        if(size_ == capacity_) reserve(capacity_ ? capacity_ * 2 : 4);
        // The tail from `index` moves up one place; `index` may equal size, which appends.
        memmove(&data_[index + 1], &data_[index], (size_ - index) * sizeof(T));
        data_[index] = value;
        size_++;
    }

    void erase(size_t index) {
        // The elements after `index` move down one place over it; `index` must be below size.
        memmove(&data_[index], &data_[index + 1], (size_ - index - 1) * sizeof(T));
        size_--;
    }

    void reserve(size_t capacity) {
        if(capacity <= capacity_) return;
        T* data = static_cast<T*>(tavo_system_malloc(capacity * sizeof(T)));
        // Only the live elements are copied, then the old block is freed.
        if(size_) memcpy(data, data_, size_ * sizeof(T));
        tavo_system_free(data_);
        data_ = data;
        capacity_ = capacity;
    }

    // Keeps the block and its capacity; only the count is reset.
    void clear() { size_ = 0; }
    T& operator[](size_t index) { return data_[index]; }
    const T& operator[](size_t index) const { return data_[index]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace tavo
