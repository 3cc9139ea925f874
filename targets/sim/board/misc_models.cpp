/*
 * Models four small blocks behind the Peripheral read/write/reset calls. The RNG hands out words
 * from a 64-bit xorshift state. Each word becomes readable a fixed simulated time after the
 * previous one was taken, and seed and clock errors can be injected from outside. The GPDMA keeps
 * every register in one word array, global registers first and then 0x80 bytes per channel; it
 * enforces the controller's rules through rule_broken and lets data-moving models follow a channel
 * through enable watchers, raise_flags and update_channel_reg. The SPI counts the bytes written to
 * its data register, passes each one to on_tx and derives its status flags from that count.
 */
#include "misc_models.h"

#include "../core/sim_core.h"
#include "model_rules.h"
#include "regs/gpdma.h"
#include "regs/rng.h"
#include "regs/spi.h"

#include <string>

namespace sim {

// One 64-bit xorshift step with shifts 13, 7 and 17; the word returned is bits 16..47 of the new
// state. The state is never zero, because the constructor forces bit 0 on.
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

// Draws the next word now and makes it readable kWordNs later: at now = 10,000 ns it becomes ready
// at 12,000 ns.
void RngModel::arm() {
    ready_at_ = now_ns() + kWordNs;
    dr_ = next();
}

uint32_t RngModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case 0x00: return cr_;
    case 0x04: {
        uint32_t v = sr_;
        // DRDY is computed on every read rather than stored. It is set only while the RNG is
        // enabled, has no lasting seed error and ready_at_ has passed.
        if((cr_ & RNG_CR_RNGEN) && !(sr_ & RNG_SR_SECS) && now_ns() >= ready_at_) v |= RNG_SR_DRDY;
        return v;
    }
    case 0x08: {
        // A read that comes too early, while disabled or during a seed error returns 0 and leaves
        // the pending word in place.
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
        // [RNG-1] a seed error that stays (SECS) clears only with a conditioning reset: CONDRST written
        // 1, then 0; the generator starts over.
        if((cr_ & RNG_CR_CONDRST) && !(value & RNG_CR_CONDRST)) {
            sr_ &= ~RNG_SR_SECS;
            if(value & RNG_CR_RNGEN) arm();
        }
        // Only a 0 to 1 change of RNGEN arms the generator; rewriting CR with RNGEN kept on does
        // not delay the pending word.
        if((value & RNG_CR_RNGEN) && !(cr_ & RNG_CR_RNGEN)) arm();
        cr_ = value;
        return;
    case 0x04:
        // Interrupt status bits are cleared by writing 0; that clears the flag, not the seed error
        // condition behind it. A clock error condition ends once the clock is back, which it is.
        if(!(value & RNG_SR_SEIS)) sr_ &= ~RNG_SR_SEIS;
        if(!(value & RNG_SR_CEIS)) sr_ &= ~(RNG_SR_CEIS | RNG_SR_CECS);
        return;
    case 0x0C: nscr_ = value; return;
    case 0x10: htcr_ = value; return;
    default: return;
    }
}

namespace {

// Byte offsets within a channel's 0x80-byte block: flag clear, status, control and the second
// transfer register.
constexpr uint32_t kDmaCfcr = 0x0C, kDmaCsr = 0x10, kDmaCcr = 0x14, kDmaCtr2 = 0x44;
// Priority, link step mode and link allocated port: set while the channel is off.
constexpr uint32_t kDmaCcrSetupBits = (3u << 22) | (1u << 17) | (1u << 16);

// The controller's rules (README of this folder).
constexpr ModelRule kRuleConfigWhileEnabled = {
    "DMA-2", "a channel's transfer registers (CTR1-3, CBR1-2, CSAR, CDAR, CLLR, CLBAR) and CCR's priority and "
             "link settings are written only while the channel is disabled (EN = 0) or suspended (SUSPF = 1)"};
constexpr ModelRule kRuleResetRunning = {
    "DMA-3", "CCR.RESET is honoured only on an idle or suspended channel: a running one is suspended first "
             "(SUSP, then wait for SUSPF)"};

bool is_transfer_register(uint32_t reg) {
    return reg == 0x00 || (reg >= 0x40 && reg <= 0x58) || reg == 0x7C;
}

std::string register_name(uint32_t reg) {
    switch(reg) {
    case 0x00: return "LBAR";
    case 0x40: return "TR1";
    case 0x44: return "TR2";
    case 0x48: return "BR1";
    case 0x4C: return "SAR";
    case 0x50: return "DAR";
    case 0x54: return "TR3";
    case 0x58: return "BR2";
    case 0x7C: return "LLR";
    default: return "?";
    }
}

} // namespace

// Every channel starts idle, with IDLEF in its CSR; channel 0's CSR is word (0x50 + 0x10) / 4 =
// 24.
void DmaModel::reset() {
    for(auto& r : regs_) r = 0;
    for(unsigned c = 0; c < channels_; c++) regs_[(0x50 + 0x80 * c + 0x10) / 4] = DMA_CSR_IDLEF;
}

uint32_t DmaModel::read(uint32_t offset, unsigned) {
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void DmaModel::raise_flags(unsigned channel, uint32_t flags) {
    if(channel >= channels_) return;
    // Word index of the channel's block: channel 2 starts at (0x50 + 0x100) / 4 = 84, so its CSR
    // is word 88 and its CCR word 89.
    uint32_t base = (0x50 + 0x80 * channel) / 4;
    flags &= DMA_CFCR_ALL;
    regs_[base + 0x10 / 4] |= flags;
    // Each interrupt enable bit of CCR sits at the position of its flag in CSR.
    if((regs_[base + 0x14 / 4] & flags) && channel < irq_lines_.size()) nvic_set_pending(irq_lines_[channel]);
}

int DmaModel::add_enable_watch(std::function<void(unsigned channel)> watcher) {
    // The id is the slot index. Removal empties the slot without erasing it, so later ids stay
    // valid; slots are never reused.
    enable_watchers_.push_back(std::move(watcher));
    return int(enable_watchers_.size() - 1);
}

void DmaModel::remove_enable_watch(int id) {
    if(id >= 0 && size_t(id) < enable_watchers_.size()) enable_watchers_[size_t(id)] = nullptr;
}

void DmaModel::update_channel_reg(unsigned channel, uint32_t reg_offset, uint32_t value) {
    if(channel >= channels_ || reg_offset >= 0x80) return;
    uint32_t& reg = regs_[(0x50 + 0x80 * channel + reg_offset) / 4];
    // When the controller ends a block by clearing EN, the channel becomes idle, and the image
    // sees this as IDLEF.
    if(reg_offset == kDmaCcr && (reg & DMA_CCR_EN) && !(value & DMA_CCR_EN)) {
        regs_[(0x50 + 0x80 * channel + kDmaCsr) / 4] |= DMA_CSR_IDLEF;
    }
    reg = value;
}

bool DmaModel::channel_active(unsigned channel) const {
    if(channel >= channels_) return false;
    const uint32_t ccr = channel_reg(channel, kDmaCcr);
    return (ccr & DMA_CCR_EN) && !(ccr & DMA_CCR_SUSP);
}

// [DMA-4] a request line is served by the channel that selects its number.
int DmaModel::channel_for_request(unsigned request) const {
    // When several channels select the same request, the lowest-numbered active one wins; disabled
    // and suspended channels are skipped.
    for(unsigned c = 0; c < channels_; c++) {
        if(channel_active(c) && (channel_reg(c, kDmaCtr2) & DMA_CTR2_REQSEL) == request) return int(c);
    }
    return -1;
}

void DmaModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset >= sizeof(regs_)) return;
    if(offset < 0x50) {
        regs_[offset / 4] = value;
        return;
    }
    // Example: offset 0x1E4 gives channel (0x1E4 - 0x50) / 0x80 = 3 and register 0x194 % 0x80 =
    // 0x14, which is its CCR.
    const unsigned channel = (offset - 0x50) / 0x80;
    if(channel >= channels_) return;
    channel_write(channel, (offset - 0x50) % 0x80, value);
}

void DmaModel::channel_write(unsigned channel, uint32_t reg, uint32_t value) {
    const uint32_t base = (0x50 + 0x80 * channel) / 4;
    uint32_t& ccr = regs_[base + kDmaCcr / 4];
    uint32_t& csr = regs_[base + kDmaCsr / 4];
    const bool enabled = ccr & DMA_CCR_EN;
    const bool suspended = enabled && (csr & DMA_CSR_SUSPF);
    const std::string name = std::string(name_) + " C" + std::to_string(channel);
    if(reg == kDmaCfcr) { // write 1 to clear flags
        csr &= ~(value & DMA_CFCR_ALL);
        return;
    }
    if(reg == kDmaCsr) return; // read-only
    if(reg != kDmaCcr) {
        if(enabled && !suspended && is_transfer_register(reg)) {
            rule_broken(kRuleConfigWhileEnabled, RegisterName(name, register_name(reg).c_str()), value); // [DMA-2]
        }
        regs_[base + reg / 4] = value;
        return;
    }
    if(value & DMA_CCR_RESET) {
        if(enabled && !suspended) rule_broken(kRuleResetRunning, RegisterName(name, "CR"), value); // [DMA-3]
        // The channel's state, EN and SUSP go; its flags stay for the software to clear.
        ccr = 0;
        csr = (csr & DMA_CFCR_ALL) | DMA_CSR_IDLEF;
        return;
    }
    if(enabled && ((ccr ^ value) & kDmaCcrSetupBits)) rule_broken(kRuleConfigWhileEnabled, RegisterName(name, "CR"), value); // [DMA-2]
    // [DMA-1] software cannot clear EN: a running channel stops by suspend and reset.
    if(enabled) value |= DMA_CCR_EN;
    // The transitions compare against the old CCR before it is overwritten. Because EN was forced
    // on above, starting is true only when the channel was off.
    const bool starting = (value & DMA_CCR_EN) && !enabled;
    const bool suspending = enabled && (value & DMA_CCR_SUSP) && !(ccr & DMA_CCR_SUSP);
    const bool resuming = enabled && !(value & DMA_CCR_SUSP) && (ccr & DMA_CCR_SUSP);
    // CCR is stored before any flags are raised, so raise_flags sees the new interrupt enables,
    // including one set in this same write.
    ccr = value;
    if(starting) {
        csr &= ~DMA_CSR_IDLEF;
        // Watchers run after CCR already holds EN, so a watcher that checks the channel finds it
        // active; removed slots are null and skipped.
        for(auto& watcher : enable_watchers_) {
            if(watcher) watcher(channel);
        }
    }
    if(suspending) {
        // The ongoing single or burst transfer ends at once here: the channel is suspended and idle.
        csr |= DMA_CSR_IDLEF;
        raise_flags(channel, DMA_CSR_SUSPF);
    }
    if(resuming) csr &= ~(DMA_CSR_IDLEF | DMA_CSR_SUSPF);
}

uint64_t SpiModel::sck_hz() const {
    const uint64_t kernel = kernel_hz ? kernel_hz() : 0;
    // MBR selects a shift of MBR + 1: MBR 0 halves the kernel clock, MBR 7 divides it by 256, and
    // 160 MHz with MBR 3 gives 10 MHz. Without a kernel_hz hook the result is 0.
    return kernel >> (((regs_[0x08 / 4] >> SPI_CFG1_MBR_Pos) & 7u) + 1);
}

void SpiModel::reset() {
    for(auto& r : regs_) r = 0;
    sent_ = 0;
}

uint32_t SpiModel::read(uint32_t offset, unsigned) {
    if(offset == 0x14) {
        uint32_t sr = regs_[0x14 / 4];
        // TXP reads set whenever SPE is on, because each byte written leaves at once through
        // on_tx.
        if(regs_[0] & SPI_CR1_SPE) sr |= SPI_SR_TXP;
        uint32_t tsize = regs_[0x04 / 4] & SPI_CR2_TSIZE;
        // With TSIZE 0, TXC follows any sent byte. With TSIZE 4, TXC, EOT and TXTF all appear
        // after the fourth byte.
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
    // IFCR clears the SR bits written as 1; acknowledging EOT also restarts the byte count for the
    // next transfer.
    case 0x18: regs_[0x14 / 4] &= ~value; if(value & SPI_IFCR_EOTC) sent_ = 0; return;
    case 0x20:
        if(!(regs_[0] & SPI_CR1_SPE)) return;
        // A 4-byte write sends four bytes, low byte first: 0x11223344 goes out as 0x44, 0x33,
        // 0x22, 0x11.
        for(unsigned i = 0; i < width; i++) {
            sent_++;
            if(on_tx) on_tx(uint8_t(value >> (8 * i)));
        }
        return;
    default: regs_[offset / 4] = value; return;
    }
}

} // namespace sim
