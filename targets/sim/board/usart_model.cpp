/*
 * Models a U(S)ART port as plain register fields plus two byte FIFOs. A TDR write queues a byte
 * and start_shifter chains one scheduled frame per byte, handing each finished byte to on_tx.
 * receive() feeds the receive FIFO, either after uart_line_read resamples a mismatched rate or
 * after auto-baud rewrites BRR. isr() builds the status bits from FIFO state and the sticky flags,
 * and update_irq() pends the NVIC line from them. generation_ is bumped on reset and when UE is
 * cleared, so frame completions already scheduled do nothing.
 */
#include "usart_model.h"

#include "../core/sim_core.h"
#include "regs/usart.h"

#include <cmath>

namespace sim {

namespace {
constexpr uint32_t kCr1 = 0x00, kCr2 = 0x04, kCr3 = 0x08, kBrr = 0x0C, kGtpr = 0x10, kRtor = 0x14, kRqr = 0x18,
                   kIsr = 0x1C, kIcr = 0x20, kRdr = 0x24, kTdr = 0x28, kPresc = 0x2C;
// PRESC values 0..11 select these dividers; any larger value is clamped to index 11, which divides
// by 256.
constexpr uint32_t kPrescDiv[12] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
constexpr uint32_t kStickyFlags = USART_ISR_PE | USART_ISR_FE | USART_ISR_NE | USART_ISR_ORE | USART_ISR_IDLE |
                                  USART_ISR_ABRE | USART_ISR_ABRF;
} // namespace

std::optional<UartLineRead> uart_line_read(uint8_t byte, uint32_t tx_baud, uint32_t rx_baud) {
    if(tx_baud == 0 || rx_baud == 0) return std::nullopt;
    // Example: rx at 115200 and tx at 118000 differ by 2800, within 3456 (3 %), so the byte reads
    // as sent.
    if(std::fabs(double(tx_baud) - double(rx_baud)) <= 0.03 * double(rx_baud)) return UartLineRead{byte, true};
    const double tx_bit = 1.0 / tx_baud;
    const double rx_bit = 1.0 / rx_baud;
    // Maps a time since the falling edge to the sent bit: tx bit 0 is the low start bit, bits 1..8
    // are data LSB first, and anything later reads high.
    auto level = [&](double t) {
        int index = int(t / tx_bit);
        if(index == 0) return 0;
        if(index <= 8) return (byte >> (index - 1)) & 1;
        return 1; // stop bit, then the idle line
    };
    // The middle of the first receive bit must read low, or the receiver sees no start bit and no
    // frame.
    if(level(0.5 * rx_bit) != 0) return std::nullopt;
    UartLineRead read;
    read.byte = 0;
    // Example: with tx twice as fast as rx, receive bit k samples tx bit 2k+1, so k=1 reads data
    // bit 2 and k≥4 reads the high line.
    for(int k = 1; k <= 8; k++) read.byte |= uint8_t(level((k + 0.5) * rx_bit) << (k - 1));
    read.stop_ok = level(9.5 * rx_bit) != 0;
    return read;
}

void UsartModel::reset() {
    // Bumping the generation drops any frame completion still scheduled by start_shifter.
    generation_++;
    cr1_ = cr2_ = cr3_ = brr_ = gtpr_ = rtor_ = presc_ = 0;
    flags_ = 0;
    tx_fifo_.clear();
    rx_fifo_.clear();
    shifting_ = false;
}

uint32_t UsartModel::baud_rate() const {
    uint64_t clock = kernel_clock_hz_ ? kernel_clock_hz_() : 0;
    uint32_t presc = kPrescDiv[presc_ < 12 ? presc_ : 11];
    uint32_t div = brr_ & 0xFFFF;
    // OVER8 keeps BRR[15:4] and shifts BRR[2:0] left by one, then doubles the clock. Example: 160
    // MHz, PRESC 0, BRR 1389 without OVER8 gives 115190 baud.
    if(cr1_ & USART_CR1_OVER8) {
        div = (brr_ & 0xFFF0) | ((brr_ & 0x7) << 1);
        if(div == 0) return 0;
        return uint32_t(2 * clock / presc / div);
    }
    if(div == 0) return 0;
    return uint32_t(clock / presc / div);
}

uint64_t UsartModel::frame_ns(uint32_t baud) const {
    // With no rate, a frame still takes 1 ms, so the shifter keeps draining.
    if(baud == 0) return 1'000'000;
    unsigned bits = 1 + 8; // start + data
    if(cr1_ & USART_CR1_M1) bits = 1 + 7;
    else if(cr1_ & USART_CR1_M0) bits = 1 + 9;
    // Only a STOP field of 2 counts two stop bits. Example: 8N1 at 115200 is 10 bits, about 86805
    // ns.
    unsigned stop2 = ((cr2_ & USART_CR2_STOP) >> USART_CR2_STOP_Pos) == 2 ? 2 : 1;
    bits += stop2;
    return uint64_t(bits) * 1'000'000'000ull / baud;
}

uint32_t UsartModel::isr() const {
    uint32_t v = flags_;
    if(!rx_fifo_.empty()) v |= USART_ISR_RXNE;
    if(rx_fifo_.size() >= kFifoDepth) v |= USART_ISR_RXFF;
    if(tx_fifo_.size() < kFifoDepth) v |= USART_ISR_TXE;
    if(tx_fifo_.empty()) v |= USART_ISR_TXFE;
    // TC needs both an empty FIFO and an idle shifter, so it rises only after the last frame's
    // completion.
    if(tx_fifo_.empty() && !shifting_) v |= USART_ISR_TC;
    if(shifting_) v |= USART_ISR_BUSY;
    if((cr1_ & USART_CR1_UE) && (cr1_ & USART_CR1_TE)) v |= USART_ISR_TEACK;
    if((cr1_ & USART_CR1_UE) && (cr1_ & USART_CR1_RE)) v |= USART_ISR_REACK;
    return v;
}

void UsartModel::update_irq() {
    uint32_t s = isr();
    bool line = ((cr1_ & USART_CR1_RXNEIE) && (s & (USART_ISR_RXNE | USART_ISR_ORE))) ||
                ((cr1_ & USART_CR1_TXEIE) && (s & USART_ISR_TXE)) || ((cr1_ & USART_CR1_TCIE) && (s & USART_ISR_TC)) ||
                ((cr1_ & USART_CR1_PEIE) && (s & USART_ISR_PE)) ||
                ((cr3_ & USART_CR3_EIE) && (s & (USART_ISR_FE | USART_ISR_NE | USART_ISR_ORE)));
    // This only ever sets the line pending; nothing here clears it.
    if(line) nvic_set_pending(irq_);
}

uint32_t UsartModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case kCr1: return cr1_;
    case kCr2: return cr2_;
    case kCr3: return cr3_;
    case kBrr: return brr_;
    case kGtpr: return gtpr_;
    case kRtor: return rtor_;
    case kIsr: return isr();
    case kRdr: {
        // Reading an empty RDR returns 0 and changes nothing.
        if(rx_fifo_.empty()) return 0;
        uint8_t b = rx_fifo_.front();
        rx_fifo_.pop_front();
        update_irq();
        return b;
    }
    case kPresc: return presc_;
    default: return 0;
    }
}

void UsartModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case kCr1:
        cr1_ = value;
        // Clearing UE discards queued transmit bytes and invalidates the frame in flight, so it
        // never reaches on_tx; the receive FIFO is kept.
        if(!(cr1_ & USART_CR1_UE)) {
            tx_fifo_.clear();
            shifting_ = false;
            generation_++;
        }
        update_irq();
        return;
    case kCr2:
        cr2_ = value;
        if(value & USART_CR2_ABREN) flags_ &= ~(USART_ISR_ABRF | USART_ISR_ABRE);
        return;
    case kCr3: cr3_ = value; update_irq(); return;
    case kBrr: brr_ = value & 0xFFFF; return;
    case kGtpr: gtpr_ = value; return;
    case kRtor: rtor_ = value; return;
    case kPresc: presc_ = value & 0xF; return;
    case kRqr:
        if(value & USART_RQR_RXFRQ) rx_fifo_.clear();
        if(value & USART_RQR_TXFRQ) tx_fifo_.clear();
        if(value & USART_RQR_ABRRQ) flags_ &= ~(USART_ISR_ABRF | USART_ISR_ABRE);
        return;
    case kIcr: {
        uint32_t clear = 0;
        if(value & USART_ICR_PECF) clear |= USART_ISR_PE;
        if(value & USART_ICR_FECF) clear |= USART_ISR_FE;
        if(value & USART_ICR_NECF) clear |= USART_ISR_NE;
        if(value & USART_ICR_ORECF) clear |= USART_ISR_ORE;
        if(value & USART_ICR_IDLECF) clear |= USART_ISR_IDLE;
        flags_ &= ~clear;
        return;
    }
    case kTdr:
        if(!(cr1_ & USART_CR1_UE) || !(cr1_ & USART_CR1_TE)) return;
        if(tx_fifo_.size() >= kFifoDepth) return; // written into a full FIFO: lost
        tx_fifo_.push_back(uint8_t(value));
        if(!shifting_) start_shifter();
        return;
    default: return;
    }
}

// Each scheduled completion calls this again, so the FIFO drains byte by byte. When it is empty,
// shifting_ drops and the interrupt is re-evaluated for TC.
void UsartModel::start_shifter() {
    if(tx_fifo_.empty()) {
        shifting_ = false;
        update_irq();
        return;
    }
    shifting_ = true;
    uint8_t byte = tx_fifo_.front();
    tx_fifo_.pop_front();
    uint64_t gen = generation_;
    // A frame finishes at the rate it started with, even when the rate is changed meanwhile.
    uint32_t baud = baud_rate();
    schedule_in(frame_ns(baud), [this, gen, byte, baud] {
        if(gen != generation_) return;
        if(on_tx) on_tx(byte, baud);
        start_shifter();
    });
}

void UsartModel::receive(uint8_t byte, uint32_t baud, uint32_t faults) {
    if(!(cr1_ & USART_CR1_UE) || !(cr1_ & USART_CR1_RE)) return;
    // Auto-baud acts only on the first frame after arming: ABRF, set below, stops later frames
    // from measuring again.
    if((cr2_ & USART_CR2_ABREN) && !(flags_ & USART_ISR_ABRF)) {
        // The first frame after arming measures the sender's rate, if it has the mode's pattern.
        unsigned mode = (cr2_ & USART_CR2_ABRMODE) >> USART_CR2_ABRMODE_Pos;
        bool pattern = (mode == 0 && (byte & 1)) || (mode == 1 && (byte & 3) == 2) || (mode == 2 && byte == 0x7F) ||
                       (mode == 3 && byte == 0x55);
        flags_ |= USART_ISR_ABRF;
        if(!pattern || baud == 0) {
            flags_ |= USART_ISR_ABRE;
            return;
        }
        uint64_t clock = kernel_clock_hz_ ? kernel_clock_hz_() : 0;
        uint32_t presc = kPrescDiv[presc_ < 12 ? presc_ : 11];
        // Rounded division. Example: 160 MHz, PRESC 0, 115200 baud gives (160000000+57600)/115200
        // = 1389.
        uint32_t div = uint32_t((clock / presc + baud / 2) / baud);
        if(cr1_ & USART_CR1_OVER8) {
            div = uint32_t((2 * clock / presc + baud / 2) / baud);
            // This converts the OVER8 divider back into BRR's layout: the low nibble is halved
            // into bits 2:0.
            brr_ = (div & 0xFFF0) | ((div & 0xF) >> 1);
        } else {
            brr_ = div & 0xFFFF;
        }
    } else {
        // The port's own rate decides what is read. A missing start bit drops the byte silently,
        // and a low stop bit adds a framing fault.
        std::optional<UartLineRead> read = uart_line_read(byte, baud, baud_rate());
        if(!read) return;
        byte = read->byte;
        if(!read->stop_ok) faults |= RxFraming;
    }
    // With a full FIFO the byte is lost and only ORE is set; the byte's own faults are not
    // recorded.
    if(rx_fifo_.size() >= kFifoDepth) {
        flags_ |= USART_ISR_ORE;
    } else {
        rx_fifo_.push_back(byte);
        if(faults & RxNoise) flags_ |= USART_ISR_NE;
        if(faults & RxFraming) flags_ |= USART_ISR_FE;
        if(faults & RxParity) flags_ |= USART_ISR_PE;
    }
    update_irq();
}

} // namespace sim
