#include "misc_models.h"

#include "../core/sim_core.h"
#include "regs/gpdma.h"
#include "regs/rng.h"
#include "regs/spi.h"

namespace sim {

uint32_t RngModel::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return uint32_t(state_ >> 16);
}

void RngModel::reset() {
    cr_ = sr_ = dr_ = htcr_ = nscr_ = 0;
    ready_at_ = 0;
}

void RngModel::arm() {
    ready_at_ = now_ns() + kWordNs;
    dr_ = next();
}

uint32_t RngModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case 0x00: return cr_;
    case 0x04: {
        uint32_t v = sr_;
        if((cr_ & RNG_CR_RNGEN) && !(sr_ & RNG_SR_SECS) && now_ns() >= ready_at_) v |= RNG_SR_DRDY;
        return v;
    }
    case 0x08: {
        if(!(cr_ & RNG_CR_RNGEN) || now_ns() < ready_at_ || (sr_ & RNG_SR_SECS)) return 0;
        uint32_t v = dr_;
        arm();
        return v;
    }
    case 0x0C: return nscr_;
    case 0x10: return htcr_;
    default: return 0;
    }
}

void RngModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case 0x00:
        if((value & RNG_CR_RNGEN) && !(cr_ & RNG_CR_RNGEN)) arm();
        cr_ = value;
        return;
    case 0x04:
        // Interrupt status bits are cleared by writing 0; a seed error condition clears once the
        // software has flushed the pipeline, which we take as the clear itself.
        if(!(value & RNG_SR_SEIS)) sr_ &= ~(RNG_SR_SEIS | RNG_SR_SECS);
        if(!(value & RNG_SR_CEIS)) sr_ &= ~(RNG_SR_CEIS | RNG_SR_CECS);
        return;
    case 0x0C: nscr_ = value; return;
    case 0x10: htcr_ = value; return;
    default: return;
    }
}

void DmaModel::reset() {
    for(auto& r : regs_) r = 0;
    for(unsigned c = 0; c < channels_; c++) regs_[(0x50 + 0x80 * c + 0x10) / 4] = DMA_CSR_IDLEF;
}

uint32_t DmaModel::read(uint32_t offset, unsigned) {
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void DmaModel::raise_flags(unsigned channel, uint32_t flags) {
    if(channel >= channels_) return;
    uint32_t base = (0x50 + 0x80 * channel) / 4;
    flags &= DMA_CFCR_ALL;
    regs_[base + 0x10 / 4] |= flags;
    // Each interrupt enable bit of CCR sits at the position of its flag in CSR.
    if((regs_[base + 0x14 / 4] & flags) && channel < irq_lines_.size()) nvic_set_pending(irq_lines_[channel]);
}

int DmaModel::add_enable_watch(std::function<void(unsigned channel)> watcher) {
    enable_watchers_.push_back(std::move(watcher));
    return int(enable_watchers_.size() - 1);
}

void DmaModel::remove_enable_watch(int id) {
    if(id >= 0 && size_t(id) < enable_watchers_.size()) enable_watchers_[size_t(id)] = nullptr;
}

void DmaModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset >= sizeof(regs_)) return;
    if(offset >= 0x50) {
        unsigned channel = (offset - 0x50) / 0x80;
        uint32_t reg = (offset - 0x50) % 0x80;
        uint32_t base = (0x50 + 0x80 * channel) / 4;
        if(channel >= channels_) return;
        if(reg == 0x0C) { // CFCR: write 1 to clear flags
            regs_[base + 0x10 / 4] &= ~(value & DMA_CFCR_ALL);
            return;
        }
        if(reg == 0x10) return; // CSR is read-only
        if(reg == 0x14 && (value & DMA_CCR_RESET)) {
            for(uint32_t i = 0; i < 0x80 / 4; i++) regs_[base + i] = 0;
            regs_[base + 0x10 / 4] = DMA_CSR_IDLEF;
            return;
        }
        if(reg == 0x14 && (value & DMA_CCR_EN) && !(regs_[base + 0x14 / 4] & DMA_CCR_EN)) {
            regs_[offset / 4] = value;
            for(auto& watcher : enable_watchers_) {
                if(watcher) watcher(channel);
            }
            return;
        }
    }
    regs_[offset / 4] = value;
}

void SpiModel::reset() {
    for(auto& r : regs_) r = 0;
    sent_ = 0;
}

uint32_t SpiModel::read(uint32_t offset, unsigned) {
    if(offset == 0x14) {
        uint32_t sr = regs_[0x14 / 4];
        if(regs_[0] & SPI_CR1_SPE) sr |= SPI_SR_TXP;
        uint32_t tsize = regs_[0x04 / 4] & SPI_CR2_TSIZE;
        if(sent_ && (tsize == 0 || sent_ >= tsize)) sr |= SPI_SR_TXC;
        if(tsize && sent_ >= tsize) sr |= SPI_SR_EOT | SPI_SR_TXTF;
        return sr;
    }
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void SpiModel::write(uint32_t offset, uint32_t value, unsigned width) {
    if(offset >= sizeof(regs_)) return;
    switch(offset) {
    case 0x00:
        if(!(value & SPI_CR1_SPE)) sent_ = 0;
        regs_[0] = value & ~SPI_CR1_CSTART;
        return;
    case 0x18: regs_[0x14 / 4] &= ~value; if(value & SPI_IFCR_EOTC) sent_ = 0; return;
    case 0x20:
        if(!(regs_[0] & SPI_CR1_SPE)) return;
        for(unsigned i = 0; i < width; i++) {
            sent_++;
            if(on_tx) on_tx(uint8_t(value >> (8 * i)));
        }
        return;
    default: regs_[offset / 4] = value; return;
    }
}

} // namespace sim
