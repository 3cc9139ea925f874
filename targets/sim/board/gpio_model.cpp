/*
 * Models GPIO ports that compute each pin's input level from the port's own drive, the outside
 * drive and the pull setting, plus an EXTI block that latches edges of those levels. Every
 * register write that can change a pin either goes through write_outputs or compares levels before
 * and after, so watchers hear drive changes and ExtiModel::edge hears level changes. edge()
 * latches only for the port selected in EXTICR and an enabled trigger direction, and pends the
 * NVIC line only when that line is unmasked.
 */
#include "gpio_model.h"

#include "../core/sim_core.h"
#include "regs/exti.h"

namespace sim {

namespace {
constexpr uint32_t kModer = 0x00, kOtyper = 0x04, kOspeedr = 0x08, kPupdr = 0x0C, kIdr = 0x10, kOdr = 0x14,
                   kBsrr = 0x18, kLckr = 0x1C, kAfrl = 0x20, kAfrh = 0x24, kBrr = 0x28, kHslvr = 0x2C,
                   kSeccfgr = 0x30;
constexpr uint32_t kExtiRpr = 0x0C, kExtiFpr = 0x10, kExtiSwier = 0x08, kExtiImr = 0x80, kExtiRtsr = 0x00,
                   kExtiFtsr = 0x04, kExticr = 0x60;
} // namespace

void GpioPortModel::reset() {
    // Analog mode everywhere after reset (the debug pins of port A and B aside, which we leave analog too).
    moder_ = 0xFFFFFFFF;
    otyper_ = ospeedr_ = pupdr_ = odr_ = lckr_ = hslvr_ = seccfgr_ = 0;
    afr_[0] = afr_[1] = 0;
}

// Only general output mode (1) drives the pin. Input, alternate function and analog modes all
// leave it floating here.
PinDrive GpioPortModel::drive(unsigned pin) const {
    unsigned m = mode(pin);
    if(m == 1) {
        bool high = (odr_ >> pin) & 1u;
        if(!high) return PinDrive::Low;
        return ((otyper_ >> pin) & 1u) ? PinDrive::HighZ : PinDrive::High; // open drain releases
    }
    return PinDrive::HighZ;
}

bool GpioPortModel::level(unsigned pin) const {
    if(mode(pin) == 3) return false; // analog: the Schmitt trigger is off
    PinDrive own = drive(pin);
    // While the port drives, an outside low wins over the port's high, and the port's own low
    // always reads low.
    if(own != PinDrive::HighZ) return own == PinDrive::High && external_[pin] != PinDrive::Low;
    if(external_[pin] != PinDrive::HighZ) return external_[pin] == PinDrive::High;
    // A floating pin reads high only with pull-up (1); pull-down and no pull read low.
    return pull(pin) == 1;
}

void GpioPortModel::set_external(unsigned pin, PinDrive drive) {
    bool before = level(pin);
    external_[pin] = drive;
    bool after = level(pin);
    // Only a change of input level reaches EXTI. Watchers are not told about outside drive.
    if(before != after) exti_.edge(port_, pin, after);
}

void GpioPortModel::watch(unsigned pin, std::function<void(PinDrive)> callback) {
    watchers_[pin].push_back(std::move(callback));
}

void GpioPortModel::write_outputs(uint32_t moder, uint32_t otyper, uint32_t odr) {
    PinDrive before[16];
    bool level_before[16];
    // Drive and level of all 16 pins are sampled first, so each pin is compared with its own
    // earlier state.
    for(unsigned p = 0; p < 16; p++) {
        before[p] = drive(p);
        level_before[p] = level(p);
    }
    moder_ = moder;
    otyper_ = otyper;
    odr_ = odr & 0xFFFF;
    for(unsigned p = 0; p < 16; p++) {
        PinDrive now = drive(p);
        if(now != before[p]) {
            for(auto& w : watchers_[p]) w(now);
        }
        bool l = level(p);
        if(l != level_before[p]) exti_.edge(port_, p, l);
    }
}

uint32_t GpioPortModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case kModer: return moder_;
    case kOtyper: return otyper_;
    case kOspeedr: return ospeedr_;
    case kPupdr: return pupdr_;
    case kIdr: {
        uint32_t v = 0;
        for(unsigned p = 0; p < 16; p++) v |= uint32_t(level(p)) << p;
        return v;
    }
    case kOdr: return odr_;
    case kLckr: return lckr_;
    case kAfrl: return afr_[0];
    case kAfrh: return afr_[1];
    case kHslvr: return hslvr_;
    case kSeccfgr: return seccfgr_;
    default: return 0;
    }
}

void GpioPortModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case kModer: write_outputs(value, otyper_, odr_); return;
    case kOtyper: write_outputs(moder_, value & 0xFFFF, odr_); return;
    case kOspeedr: ospeedr_ = value; return;
    case kPupdr: {
        bool before[16];
        // A pull change can move a floating input, so levels are compared before and after.
        for(unsigned p = 0; p < 16; p++) before[p] = level(p);
        pupdr_ = value;
        for(unsigned p = 0; p < 16; p++)
            if(level(p) != before[p]) exti_.edge(port_, p, level(p));
        return;
    }
    case kOdr: write_outputs(moder_, otyper_, value); return;
    // Reset bits apply after set bits, so a pin named in both halves ends low: 0x00010001 leaves
    // bit 0 cleared.
    case kBsrr: write_outputs(moder_, otyper_, (odr_ | (value & 0xFFFF)) & ~(value >> 16)); return;
    case kBrr: write_outputs(moder_, otyper_, odr_ & ~(value & 0xFFFF)); return;
    case kLckr: lckr_ = value; return;
    case kAfrl: afr_[0] = value; return;
    case kAfrh: afr_[1] = value; return;
    case kHslvr: hslvr_ = value; return;
    case kSeccfgr: seccfgr_ = value; return;
    default: return;
    }
}

void ExtiModel::reset() {
    for(auto& r : regs_) r = 0;
}

uint32_t ExtiModel::read(uint32_t offset, unsigned) {
    // Offsets past the 34 registers read 0.
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void ExtiModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset >= sizeof(regs_)) return;
    if(offset == kExtiRpr || offset == kExtiFpr) {
        // Writing 1 clears a pending bit.
        regs_[offset / 4] &= ~value;
        return;
    }
    if(offset == kExtiSwier) {
        // Software triggers latch as rising edges and pend the IRQ only on unmasked lines. SWIER
        // itself is not stored.
        for(unsigned line = 0; line < 16; line++) {
            if((value >> line) & 1u) {
                regs_[kExtiRpr / 4] |= 1u << line;
                if((regs_[kExtiImr / 4] >> line) & 1u) nvic_set_pending(EXTI0_IRQn + int(line));
            }
        }
        return;
    }
    if(offset == kExtiImr) {
        // [EXTI-1] the pending registers latch edges whether the line is masked or not: a line
        // unmasked with its edge still pending interrupts at once.
        const uint32_t unmasked = value & ~regs_[kExtiImr / 4] & 0xFFFFu;
        // unmasked is computed from the old IMR, so it must come before this store. For example,
        // IMR 0x1 rewritten as 0x5 gives unmasked 0x4.
        regs_[offset / 4] = value;
        const uint32_t pending = regs_[kExtiRpr / 4] | regs_[kExtiFpr / 4];
        for(unsigned line = 0; line < 16; line++) {
            if((unmasked & pending) >> line & 1u) nvic_set_pending(EXTI0_IRQn + int(line));
        }
        return;
    }
    regs_[offset / 4] = value;
}

void ExtiModel::edge(unsigned port, unsigned pin, bool rising) {
    // EXTICR holds four 8-bit port selectors per register: pin 6 uses the second register, bits 16
    // to 23.
    unsigned selected = (regs_[kExticr / 4 + pin / 4] >> (8 * (pin % 4))) & 0xFFu;
    if(selected != port) return;
    uint32_t bit = 1u << pin;
    // Only a direction enabled in RTSR or FTSR latches. Any other edge returns without touching
    // the NVIC.
    if(rising && (regs_[kExtiRtsr / 4] & bit)) regs_[kExtiRpr / 4] |= bit;
    else if(!rising && (regs_[kExtiFtsr / 4] & bit)) regs_[kExtiFpr / 4] |= bit;
    else return;
    if(regs_[kExtiImr / 4] & bit) nvic_set_pending(EXTI0_IRQn + int(pin));
}

} // namespace sim
