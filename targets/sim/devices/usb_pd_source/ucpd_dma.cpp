#include "ucpd_dma.h"

#include "regs/gpdma.h"

#include <array>
#include <mutex>

extern "C" uint32_t tavo_sim_ucpd_dma_address(const void* buffer) {
    return sim::ucpd_dma_bus_address(buffer);
}

namespace sim {

namespace {

// Each buffer gets a 256-byte window of bus addresses for as long as the table has room; the sink has
// three (receive, transmit, acknowledge), so windows are never taken from a buffer still in use.
constexpr uint32_t kWindowBase = 0x2FF00000;
constexpr uint32_t kWindowSize = 0x100;
constexpr unsigned kWindows = 64;

struct Windows {
    std::mutex mutex;
    std::array<uint8_t*, kWindows> host{};
    unsigned next = 0;
};

Windows& windows() {
    static Windows* w = new Windows();
    return *w;
}

constexpr uint32_t kChannelBase = 0x50, kChannelStride = 0x80;
constexpr uint32_t kCtr1 = 0x40, kCtr2 = 0x44, kCbr1 = 0x48, kCsar = 0x4C, kCdar = 0x50, kCcr = 0x14;
constexpr unsigned kChannels = 16;

} // namespace

uint32_t ucpd_dma_bus_address(const void* buffer) {
    Windows& w = windows();
    std::lock_guard<std::mutex> lock(w.mutex);
    uint8_t* host = static_cast<uint8_t*>(const_cast<void*>(buffer));
    for(unsigned i = 0; i < kWindows; i++) {
        if(w.host[i] && host >= w.host[i] && host < w.host[i] + kWindowSize) {
            return kWindowBase + i * kWindowSize + uint32_t(host - w.host[i]);
        }
    }
    const unsigned slot = w.next++ % kWindows;
    w.host[slot] = host;
    return kWindowBase + slot * kWindowSize;
}

uint8_t* ucpd_dma_host_pointer(uint32_t bus_address) {
    if(bus_address < kWindowBase || bus_address >= kWindowBase + kWindows * kWindowSize) return nullptr;
    Windows& w = windows();
    std::lock_guard<std::mutex> lock(w.mutex);
    const uint32_t offset = bus_address - kWindowBase;
    uint8_t* base = w.host[offset / kWindowSize];
    return base ? base + offset % kWindowSize : nullptr;
}

bool ucpd_dma_serve(DmaModel& dma, unsigned request, uint32_t peripheral_base, uint32_t peripheral_size,
                    const std::function<uint32_t(uint32_t offset)>& peripheral_read,
                    const std::function<void(uint32_t offset, uint32_t value)>& peripheral_write) {
    for(unsigned c = 0; c < kChannels; c++) {
        const uint32_t ch = kChannelBase + kChannelStride * c;
        const uint32_t ccr = dma.read(ch + kCcr, 4);
        if(!(ccr & DMA_CCR_EN) || (dma.read(ch + kCtr2, 4) & DMA_CTR2_REQSEL) != request) continue;
        uint32_t count = dma.read(ch + kCbr1, 4) & 0xFFFF;
        if(count == 0) return false;
        uint32_t src = dma.read(ch + kCsar, 4), dst = dma.read(ch + kCdar, 4);
        const uint32_t ctr1 = dma.read(ch + kCtr1, 4);
        const auto in_peripheral = [&](uint32_t a) { return a >= peripheral_base && a < peripheral_base + peripheral_size; };

        uint8_t byte = 0;
        if(in_peripheral(src)) {
            byte = uint8_t(peripheral_read(src - peripheral_base));
        } else if(uint8_t* p = ucpd_dma_host_pointer(src)) {
            byte = *p;
        } else {
            return false; // an address nobody mapped: the transfer error stops the channel
        }
        if(in_peripheral(dst)) {
            peripheral_write(dst - peripheral_base, byte);
        } else if(uint8_t* p = ucpd_dma_host_pointer(dst)) {
            *p = byte;
        } else {
            return false;
        }
        if(ctr1 & DMA_CTR1_SINC) src++;
        if(ctr1 & DMA_CTR1_DINC) dst++;
        count--;
        dma.write(ch + kCsar, src, 4);
        dma.write(ch + kCdar, dst, 4);
        dma.write(ch + kCbr1, (dma.read(ch + kCbr1, 4) & ~0xFFFFu) | count, 4);
        if(count == 0) dma.write(ch + kCcr, ccr & ~DMA_CCR_EN, 4);
        return true;
    }
    return false;
}

} // namespace sim
