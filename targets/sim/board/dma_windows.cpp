/*
 * Gives each host buffer a 32-bit bus address inside a ring of fixed-size windows, and turns those
 * addresses back into host bytes. bus_address() finds or claims a window under the mutex.
 * host_pointer() reverses the mapping and hands any address outside the windows to the resolver
 * that all instances share.
 */
#include "dma_windows.h"

#include <atomic>

namespace sim {

namespace {
std::atomic<DmaWindows::MemoryResolver> g_system_memory{nullptr};
} // namespace

void DmaWindows::set_system_memory(MemoryResolver resolver) { g_system_memory = resolver; }

DmaWindows::DmaWindows(uint32_t base, uint32_t window_size, unsigned windows)
    : base_(base), window_size_(window_size), host_(windows, nullptr) {}

uint32_t DmaWindows::bus_address(const void* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint8_t* host = static_cast<uint8_t*>(const_cast<void*>(buffer));
    for(size_t i = 0; i < host_.size(); i++) {
        if(host_[i] && host >= host_[i] && host < host_[i] + window_size_) {
            return base_ + uint32_t(i) * window_size_ + uint32_t(host - host_[i]);
        }
    }
    // When no window holds the buffer, the next slot in turn is overwritten. An older buffer's bus
    // address then resolves into the new buffer.
    const unsigned slot = next_++ % unsigned(host_.size());
    host_[slot] = host;
    return base_ + slot * window_size_;
}

uint8_t* DmaWindows::host_pointer(uint32_t bus_address) {
    // The range is computed in 64 bits so that windows times window_size reaching 4 GiB cannot
    // wrap.
    if(bus_address < base_ || bus_address - base_ >= uint64_t(host_.size()) * window_size_) {
        MemoryResolver resolver = g_system_memory;
        return resolver ? resolver(bus_address) : nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t offset = bus_address - base_;
    uint8_t* window = host_[offset / window_size_];
    return window ? window + offset % window_size_ : nullptr;
}

} // namespace sim
