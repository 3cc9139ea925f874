/*
 * Maps host buffers to 32-bit bus addresses through a shared window table and performs single-byte
 * GPDMA transfers for UCPD. ucpd_dma_serve() reads the serving channel's registers, moves one byte
 * between the peripheral callbacks and host memory, then writes back the advanced addresses, the
 * decremented count and, on the last byte, a cleared enable bit.
 */
#include "ucpd_dma.h"

#include "dma_windows.h"
#include "regs/gpdma.h"

extern "C" uint32_t tavo_sim_ucpd_dma_address(const void* buffer) {
    return sim::ucpd_dma_bus_address(buffer);
}

namespace sim {

namespace {

// Each buffer gets a 256-byte window of bus addresses; the sink has three (receive, transmit,
// acknowledge), so with 64 windows none is ever taken from a buffer still in use.
DmaWindows& windows() {
    static DmaWindows* w = new DmaWindows(0x2FF00000, 0x100, 64);
    return *w;
}

// Channel c's registers start at 0x50 + 0x80 * c; for channel 2 that is 0x150, so its CSAR is at
// 0x19C.
constexpr uint32_t kChannelBase = 0x50, kChannelStride = 0x80;
constexpr uint32_t kCtr1 = 0x40, kCbr1 = 0x48, kCsar = 0x4C, kCdar = 0x50, kCcr = 0x14;

} // namespace

uint32_t ucpd_dma_bus_address(const void* buffer) {
    return windows().bus_address(buffer);
}

uint8_t* ucpd_dma_host_pointer(uint32_t bus_address) {
    return windows().host_pointer(bus_address);
}

bool ucpd_dma_serve(DmaModel& dma, unsigned request, uint32_t peripheral_base, uint32_t peripheral_size,
                    const std::function<uint32_t(uint32_t offset)>& peripheral_read,
                    const std::function<void(uint32_t offset, uint32_t value)>& peripheral_write) {
    const int served = dma.channel_for_request(request);
    if(served >= 0) {
        const unsigned c = unsigned(served);
        const uint32_t ch = kChannelBase + kChannelStride * c;
        const uint32_t ccr = dma.read(ch + kCcr, 4);
        // Only the low 16 bits of CBR1 hold the remaining byte count; zero means the block is done
        // and nothing moves.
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
        // Each side advances only when its increment bit is set, so a fixed peripheral register is
        // read or written again for every byte.
        if(ctr1 & DMA_CTR1_SINC) src++;
        if(ctr1 & DMA_CTR1_DINC) dst++;
        count--;
        dma.update_channel_reg(c, kCsar, src);
        dma.update_channel_reg(c, kCdar, dst);
        // The upper bits of CBR1 are kept and only the count field is replaced.
        dma.update_channel_reg(c, kCbr1, (dma.read(ch + kCbr1, 4) & ~0xFFFFu) | count);
        // The last byte switches the channel off.
        if(count == 0) dma.update_channel_reg(c, kCcr, ccr & ~DMA_CCR_EN);
        return true;
    }
    return false;
}

} // namespace sim
