#pragma once
// Host buffers behind 32-bit DMA addresses. The image runs in a 64-bit process on the virtual board,
// so a DMA address register cannot hold a buffer's host address: each buffer handed to a DMA gets a
// window of bus addresses instead, which the peripheral model turns back into the buffer.
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class DmaWindows {
public:
    // `windows` windows of `window_size` bytes each from `base`, reused round-robin.
    DmaWindows(uint32_t base, uint32_t window_size, unsigned windows);

    // The bus address of `buffer`: inside the window of an earlier buffer it lies in, so that a
    // buffer keeps its address, or else the start of the next window.
    uint32_t bus_address(const void* buffer);
    // The host byte behind a bus address from bus_address(), or null outside every window in use.
    // Outside the windows, the system memory resolver (if any) is asked.
    uint8_t* host_pointer(uint32_t bus_address);

    // When the image runs as instructions on an emulated core, its DMA addresses are the chip's own
    // memory addresses: the core tells every DMA model where that memory is on the host.
    using MemoryResolver = uint8_t* (*)(uint32_t bus_address);
    static void set_system_memory(MemoryResolver resolver);

private:
    std::mutex mutex_;
    const uint32_t base_;
    const uint32_t window_size_;
    std::vector<uint8_t*> host_;
    unsigned next_ = 0;
};

} // namespace sim
