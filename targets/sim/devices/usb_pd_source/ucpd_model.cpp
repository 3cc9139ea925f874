/*
 * Register-level model of a UCPD controller. Status is built at read time from latched flags plus
 * live CC states and the receive queue; every flag goes through set_flags(), which recomputes the
 * interrupt level and reports only changes. Events on the wire are scheduled through the
 * environment and tagged with generation_, which reset() and disabling bump so stale deliveries
 * are dropped. Transmission pulls bytes over the TX DMA request when TXSEND is written; reception
 * pushes each byte and raises the RX DMA request.
 */
#include "ucpd_model.h"

#include <algorithm>

namespace sim {

namespace {

enum : uint32_t {
    kCFGR1 = 0x00, kCFGR2 = 0x04, kCFGR3 = 0x08, kCR = 0x0C, kIMR = 0x10, kSR = 0x14, kICR = 0x18,
    kTX_ORDSETR = 0x1C, kTX_PAYSZR = 0x20, kTXDR = 0x24, kRX_ORDSETR = 0x28, kRX_PAYSZR = 0x2C, kRXDR = 0x30,
};

constexpr uint32_t kUcpdEn = 1U << 31, kRxDmaEn = 1U << 30, kTxDmaEn = 1U << 29;
constexpr unsigned kRxOrdSetEnPos = 20;
constexpr uint32_t kTxSend = 1U << 2, kTxHrst = 1U << 3, kPhyRxEn = 1U << 5, kPhyCcSel = 1U << 6;
constexpr unsigned kCcEnablePos = 10;
constexpr uint32_t kCc1TcDis = 1U << 20, kCc2TcDis = 1U << 21;

constexpr uint32_t kTxMsgSent = 1U << 2, kHrstSent = 1U << 5, kTxUnd = 1U << 6, kTxMsgAbt = 1U << 3;
constexpr uint32_t kRxNe = 1U << 8, kRxOrdDet = 1U << 9, kRxHrstDet = 1U << 10, kRxOvr = 1U << 11;
constexpr uint32_t kRxMsgEnd = 1U << 12, kRxErr = 1U << 13, kTypeCEvt1 = 1U << 14, kTypeCEvt2 = 1U << 15;
// Flags ICR clears; RXNE and TXIS follow the data registers instead.
constexpr uint32_t kClearable = 0x001FFEFEU & ~kRxNe & ~(1U << 16) & ~(1U << 17) & ~(1U << 18) & ~(1U << 19);

constexpr uint32_t kRxOrdSetSop = 1U << 0;
constexpr uint32_t kRxOrdSetHardReset = 1U << 3;

} // namespace

bool UcpdModel::enabled() const {
    return cfgr1_ & kUcpdEn;
}

bool UcpdModel::terminations_on() const {
    // The CCENABLE field is two bits at bit 10; either line on counts.
    return enabled() && ((cr_ >> kCcEnablePos) & 3U) != 0;
}

// The comparator only reads a line whose CC is enabled.
uint32_t UcpdModel::vstate(unsigned line) const {
    if(!enabled() || !((cr_ >> kCcEnablePos) & (1U << line))) return 0;
    return cc_[line];
}

void UcpdModel::reset() {
    cfgr1_ = cfgr2_ = cfgr3_ = cr_ = imr_ = sr_ = 0;
    tx_ordset_ = tx_paysz_ = rx_ordset_ = rx_paysz_ = 0;
    // cc_ is left alone: what the partner presents survives a controller reset, so re-enabling
    // detects it again.
    cc_reported_[0] = cc_reported_[1] = 0;
    tx_.clear();
    rx_.clear();
    generation_++;
    update_irq();
}

void UcpdModel::set_flags(uint32_t flags) {
    sr_ |= flags;
    update_irq();
}

void UcpdModel::update_irq() {
    // Only status bits 0 to 20 can raise the interrupt.
    const bool level = (sr_ & imr_ & 0x001FFFFFU) != 0;
    // on_irq is called on edges only, never twice with the same level.
    if(level == irq_level_) return;
    irq_level_ = level;
    if(on_irq) on_irq(level);
}

// A detector that is on reports any state different from the one it reported last.
void UcpdModel::detector_check(unsigned line) {
    const uint32_t disabled = line == 0 ? kCc1TcDis : kCc2TcDis;
    if(!enabled() || (cr_ & disabled)) return;
    const uint8_t state = (uint8_t)vstate(line);
    // With 0 reported and the line now at 2, one event fires; a return to 0 fires another.
    if(state == cc_reported_[line]) return;
    cc_reported_[line] = state;
    set_flags(line == 0 ? kTypeCEvt1 : kTypeCEvt2);
}

uint32_t UcpdModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case kCFGR1:
        return cfgr1_;
    case kCFGR2:
        return cfgr2_;
    case kCFGR3:
        return cfgr3_;
    case kCR:
        return cr_;
    case kIMR:
        return imr_;
    case kSR:
        // CC1's state sits in bits 16-17 and CC2's in bits 18-19; RXNE is derived from the queue
        // rather than latched.
        return sr_ | vstate(0) << 16 | vstate(1) << 18 | (rx_.empty() ? 0 : kRxNe);
    case kTX_ORDSETR:
        return tx_ordset_;
    case kTX_PAYSZR:
        return tx_paysz_;
    case kRX_ORDSETR:
        return rx_ordset_;
    case kRX_PAYSZR:
        return rx_paysz_;
    case kRXDR: {
        // Reading RXDR pops the byte, so each read consumes one; an empty queue reads 0.
        if(rx_.empty()) return 0;
        const uint8_t byte = rx_.front();
        rx_.pop_front();
        return byte;
    }
    default:
        return 0;
    }
}

void UcpdModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case kCFGR1: {
        const bool was_enabled = enabled();
        cfgr1_ = value;
        // Only the off transition clears CR, SR and the receive queue and bumps the generation so
        // scheduled sends and deliveries are ignored; CFGR2, CFGR3, IMR and the transmit buffer
        // are kept.
        if(!enabled() && was_enabled) {
            cr_ = 0;
            sr_ = 0;
            rx_.clear();
            generation_++;
        }
        break;
    }
    case kCFGR2:
        cfgr2_ = value;
        break;
    case kCFGR3:
        cfgr3_ = value;
        break;
    case kCR: {
        const uint32_t old = cr_;
        // TXSEND and TXHRST act as commands and are not stored, so a read-modify-write of CR later
        // does not send again.
        cr_ = value & ~(kTxSend | kTxHrst);
        // While disabled, CR is stored but nothing is detected or sent.
        if(!enabled()) break;
        // [UCPD-1] enabling a line's comparator reads its state at once: a line with a partner on it
        // reports an event, an open line (a detached port) has nothing to report.
        const uint32_t newly_enabled = (value >> kCcEnablePos) & ~(old >> kCcEnablePos) & 3U;
        for(unsigned line = 0; line < 2; line++) {
            if(newly_enabled & (1U << line)) {
                // Recording the state as the baseline keeps detector_check() below from reporting
                // the same state twice.
                cc_reported_[line] = (uint8_t)vstate(line);
                if(cc_reported_[line] != 0) set_flags(line == 0 ? kTypeCEvt1 : kTypeCEvt2);
            }
        }
        // Also catches a line whose TCDIS bit was just cleared: a state that changed while its
        // detector was off is reported now.
        detector_check(0);
        detector_check(1);
        if(value & kTxHrst) {
            const uint64_t gen = generation_;
            // The hard reset completes after one frame overhead (200 µs) unless a reset or disable
            // intervened.
            later(kFrameOverheadNs, [this, gen] {
                if(gen != generation_) return;
                set_flags(kHrstSent);
                if(partner_) partner_->on_hard_reset();
            });
        }
        if(value & kTxSend) start_transmit();
        break;
    }
    case kIMR:
        imr_ = value;
        update_irq();
        break;
    case kICR:
        // Only clearable flags are touched; RXNE and the CC state bits cannot be cleared here.
        sr_ &= ~(value & kClearable);
        if(value & kRxMsgEnd) sr_ &= ~kRxErr; // the error belongs to the message that ended
        update_irq();
        break;
    case kTX_ORDSETR:
        // TX_ORDSETR keeps 20 bits and TX_PAYSZR 10, so at most 1023 payload bytes.
        tx_ordset_ = value & 0xFFFFF;
        break;
    case kTX_PAYSZR:
        tx_paysz_ = value & 0x3FF;
        break;
    case kTXDR:
        tx_.push_back((uint8_t)value);
        break;
    default:
        break;
    }
}

void UcpdModel::start_transmit() {
    // Leftovers from an earlier message are dropped first, so only bytes pulled during this call
    // count.
    tx_.clear();
    if(cfgr1_ & kTxDmaEn) {
        // Pulling stops when the size is reached, no handler is set, or the handler reports it did
        // not write.
        while(tx_.size() < tx_paysz_ && on_tx_dma_request && on_tx_dma_request()) {
        }
    }
    if(tx_.size() < tx_paysz_) {
        // The transmitter ran dry mid-message: the partner sees nothing valid.
        set_flags(kTxUnd | kTxMsgAbt);
        return;
    }
    // Exactly tx_paysz_ bytes are sent.
    const PdBytes message(tx_.begin(), tx_.begin() + tx_paysz_);
    const uint64_t gen = generation_;
    // A 2-byte message completes after 200,000 + 2 * 33,333 = 266,666 ns.
    later(kFrameOverheadNs + kByteNs * message.size(), [this, gen, message] {
        if(gen != generation_) return;
        set_flags(kTxMsgSent);
        if(partner_) partner_->on_message(message);
    });
}

void UcpdModel::pd_set_cc(uint8_t cc1, uint8_t cc2) {
    cc_[0] = cc1;
    cc_[1] = cc2;
    detector_check(0);
    detector_check(1);
}

void UcpdModel::pd_deliver(const PdBytes& message) {
    // One message at a time on the wire: a message sent right behind another arrives after it.
    const uint64_t now = env_.now_ns();
    // At now = 0 with the wire free, a 10-byte message ends at 533,330 ns; a 2-byte one delivered
    // at the same moment ends at 533,330 + 266,666 = 799,996 ns.
    const uint64_t end = std::max(now, rx_wire_free_ns_) + kFrameOverheadNs + kByteNs * message.size();
    rx_wire_free_ns_ = end;
    const uint64_t gen = generation_;
    later(end - now, [this, gen, message] {
        if(gen == generation_) receive_now(message);
    });
}

void UcpdModel::receive_now(const PdBytes& message) {
    // Receiver settings are checked on arrival, not when the partner sent, so enabling PHYRXEN
    // mid-flight still receives.
    if(!enabled() || !(cr_ & kPhyRxEn)) return;
    // Only the line the PHY listens on carries the message.
    const unsigned line = (cr_ & kPhyCcSel) ? 1 : 0;
    // A line the partner does not present on carries no message.
    if(cc_[line] == 0) return;
    // Bit 0 of RXORDSETEN accepts SOP; without it the message is ignored entirely.
    if(!((cfgr1_ >> kRxOrdSetEnPos) & kRxOrdSetSop)) return;
    rx_ordset_ = 0; // SOP
    set_flags(kRxOrdDet);
    for(uint8_t byte : message) {
        // A byte still unread when the next arrives is an overrun: the old one is discarded and
        // the flag set, so a receive DMA must drain RXDR on every request.
        if(!rx_.empty()) {
            set_flags(kRxOvr);
            rx_.clear();
        }
        rx_.push_back(byte);
        if(cfgr1_ & kRxDmaEn && on_rx_dma_request) on_rx_dma_request();
    }
    // Payload size is the full message length even if bytes were lost to overrun.
    rx_paysz_ = (uint32_t)message.size();
    uint32_t end = kRxMsgEnd;
    // The fault flag is one-shot and cleared here.
    if(corrupt_next_rx) {
        corrupt_next_rx = false;
        end |= kRxErr;
    }
    set_flags(end);
}

void UcpdModel::pd_deliver_hard_reset() {
    const uint64_t gen = generation_;
    // Hard resets take a fixed frame overhead and do not wait behind rx_wire_free_ns_; bit 3 of
    // RXORDSETEN must be on when it arrives.
    later(kFrameOverheadNs, [this, gen] {
        if(gen != generation_ || !enabled()) return;
        if(!((cfgr1_ >> kRxOrdSetEnPos) & kRxOrdSetHardReset)) return;
        set_flags(kRxHrstDet);
    });
}

} // namespace sim
