/*
 * Models an I2C master that talks to I2cTarget objects looked up by 7-bit address. Writing CR2
 * with START runs the address phase. next_byte then moves one byte per nine bit times, waiting on
 * TXDR writes or RXDR reads between bytes, and end_of_count and stop close the transfer. Each
 * scheduled callback captures generation_; reset, clearing PE, a new start or a stop bump it, so
 * earlier callbacks do nothing.
 */
#include "i2c_model.h"

#include "../core/sim_core.h"
#include "regs/i2c.h"

namespace sim {

namespace {
constexpr uint32_t kCr1 = 0x00, kCr2 = 0x04, kOar1 = 0x08, kOar2 = 0x0C, kTimingr = 0x10, kTimeoutr = 0x14,
                   kIsr = 0x18, kIcr = 0x1C, kRxdr = 0x24, kTxdr = 0x28;
} // namespace

void I2cModel::reset() {
    generation_++;
    cr1_ = cr2_ = oar1_ = oar2_ = timingr_ = timeoutr_ = 0;
    isr_flags_ = 0;
    busy_ = reading_ = rxne_ = waiting_data_ = false;
    txdr_full_ = false;
    remaining_ = 0;
}

uint64_t I2cModel::bit_ns() const {
    // TIMINGR: PRESC 28-31, SCLDEL 20-23, SDADEL 16-19, SCLH 8-15, SCLL 0-7.
    uint64_t clock = kernel_clock_hz_ ? kernel_clock_hz_() : 0;
    if(clock == 0 || timingr_ == 0) return 10'000;
    // One SCL period is (PRESC+1) * (SCLH+1 + SCLL+1) kernel clocks. With a 16 MHz clock, PRESC 3,
    // SCLH 15 and SCLL 19, that is 4 * 36 = 144 clocks, or 9000 ns.
    uint64_t presc = ((timingr_ >> 28) & 0xF) + 1;
    uint64_t cycles = presc * (((timingr_ >> 8) & 0xFF) + 1 + (timingr_ & 0xFF) + 1);
    return cycles * 1'000'000'000ull / clock;
}

I2cTarget* I2cModel::target() const {
    auto it = targets_.find(address_);
    return it == targets_.end() ? nullptr : it->second;
}

uint32_t I2cModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case kCr1: return cr1_;
    case kCr2: return cr2_;
    case kOar1: return oar1_;
    case kOar2: return oar2_;
    case kTimingr: return timingr_;
    case kTimeoutr: return timeoutr_;
    case kIsr: {
        uint32_t v = isr_flags_;
        if(!txdr_full_) v |= I2C_ISR_TXE;
        if(waiting_data_ && !reading_) v |= I2C_ISR_TXIS;
        if(rxne_) v |= I2C_ISR_RXNE;
        // bus_stuck keeps BUSY set even with no transfer running.
        if(busy_ || bus_stuck) v |= I2C_ISR_BUSY;
        if(reading_) v |= 1u << 16;
        return v;
    }
    case kRxdr: {
        uint8_t b = rxdr_;
        // Reading RXDR advances the transfer only while RXNE is set; otherwise it returns the last
        // byte again.
        if(rxne_) {
            rxne_ = false;
            if(remaining_ > 0) next_byte();
            else end_of_count();
        }
        return b;
    }
    default: return 0;
    }
}

void I2cModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case kCr1:
        cr1_ = value;
        // Clearing PE cancels pending callbacks and clears the status, but leaves the other
        // registers as written.
        if(!(value & I2C_CR1_PE)) { // software reset
            generation_++;
            isr_flags_ = 0;
            busy_ = reading_ = rxne_ = waiting_data_ = false;
            txdr_full_ = false;
        }
        return;
    case kCr2: {
        // TCR is sampled before this write, so a CR2 write during a reload is taken as the new
        // count.
        bool was_tcr = isr_flags_ & I2C_ISR_TCR;
        // START and STOP act once and are never stored. START wins if both are set.
        cr2_ = value & ~(I2C_CR2_START | I2C_CR2_STOP);
        if(!(cr1_ & I2C_CR1_PE)) return;
        if(value & I2C_CR2_START) {
            start_transfer();
        } else if(value & I2C_CR2_STOP) {
            if(busy_) stop();
        } else if(was_tcr && busy_) {
            // Reload: a new count continues the transfer without a new start.
            isr_flags_ &= ~I2C_ISR_TCR;
            remaining_ = (cr2_ & I2C_CR2_NBYTES) >> I2C_CR2_NBYTES_Pos;
            if(remaining_ > 0) next_byte();
            else end_of_count();
        }
        return;
    }
    case kOar1: oar1_ = value; return;
    case kOar2: oar2_ = value; return;
    case kTimingr: timingr_ = value; return;
    case kTimeoutr: timeoutr_ = value; return;
    // Writing 1 clears a flag, limited to these four flags.
    case kIcr: isr_flags_ &= ~(value & (I2C_ICR_NACKCF | I2C_ICR_STOPCF | I2C_ICR_BERRCF | I2C_ICR_ARLOCF)); return;
    case kTxdr:
        txdr_ = uint8_t(value);
        txdr_full_ = true;
        // A transfer stalled with TXIS resumes as soon as the byte arrives.
        if(waiting_data_ && !reading_) {
            waiting_data_ = false;
            next_byte();
        }
        return;
    default: return;
    }
}

void I2cModel::start_transfer() {
    if(bus_stuck) return; // the start never completes
    isr_flags_ &= ~(I2C_ISR_TC | I2C_ISR_TCR);
    busy_ = true;
    reading_ = cr2_ & I2C_CR2_RD_WRN;
    // SADD bits 1 to 7 give the 7-bit address, and bit 0 is dropped.
    address_ = uint8_t(((cr2_ & I2C_CR2_SADD) >> 1) & 0x7F);
    remaining_ = (cr2_ & I2C_CR2_NBYTES) >> I2C_CR2_NBYTES_Pos;
    // Bumping the generation drops any callback left from an earlier transfer.
    uint64_t gen = ++generation_;
    // Start condition and nine clocks of address and acknowledge.
    schedule_in(10 * bit_ns(), [this, gen] {
        if(gen != generation_) return;
        I2cTarget* t = target();
        // No target at the address, or one that refuses the start, counts as a NACK followed by a
        // stop.
        if(!t || !t->i2c_start(reading_)) {
            isr_flags_ |= I2C_ISR_NACKF;
            stop();
            return;
        }
        // With NBYTES 0, the count ends right after the address.
        if(remaining_ == 0) end_of_count();
        else next_byte();
    });
}

void I2cModel::next_byte() {
    uint64_t gen = generation_;
    if(reading_) {
        schedule_in(9 * bit_ns(), [this, gen] {
            if(gen != generation_) return;
            I2cTarget* t = target();
            // An absent target reads as 0xFF. The next byte is clocked only after software reads
            // RXDR.
            rxdr_ = t ? t->i2c_read() : 0xFF;
            rxne_ = true;
            remaining_--;
        });
        return;
    }
    // With TXDR empty, the transfer waits with TXIS set, and the TXDR write calls back here.
    if(!txdr_full_) {
        waiting_data_ = true;
        return;
    }
    uint8_t byte = txdr_;
    // The byte leaves TXDR at once, so TXE reads set while the byte is still being shifted out.
    txdr_full_ = false;
    schedule_in(9 * bit_ns(), [this, gen, byte] {
        if(gen != generation_) return;
        I2cTarget* t = target();
        // The count drops even for a byte the target refuses.
        remaining_--;
        if(!t || !t->i2c_write(byte)) {
            isr_flags_ |= I2C_ISR_NACKF;
            stop();
            return;
        }
        if(remaining_ > 0) {
            waiting_data_ = true;
        } else {
            end_of_count();
        }
    });
}

void I2cModel::end_of_count() {
    // With RELOAD, TCR waits for a new NBYTES; with AUTOEND, the transfer stops by itself;
    // otherwise TC waits for software to write START or STOP.
    if(cr2_ & I2C_CR2_RELOAD) {
        isr_flags_ |= I2C_ISR_TCR;
    } else if(cr2_ & I2C_CR2_AUTOEND) {
        stop();
    } else {
        isr_flags_ |= I2C_ISR_TC;
    }
}

void I2cModel::stop() {
    // Bumping the generation cancels any byte still scheduled. The stop completes one bit time
    // later.
    uint64_t gen = ++generation_;
    waiting_data_ = false;
    schedule_in(bit_ns(), [this, gen] {
        if(gen != generation_) return;
        if(I2cTarget* t = target()) t->i2c_stop();
        busy_ = false;
        reading_ = false;
        isr_flags_ |= I2C_ISR_STOPF;
        isr_flags_ &= ~(I2C_ISR_TC | I2C_ISR_TCR);
    });
}

} // namespace sim
