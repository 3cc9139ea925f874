/*
 * Maps the Cortex-M33 system registers onto state kept in the simulator core. The NVIC enable,
 * pending and priority registers call the core's interrupt functions. The SCB handler priorities,
 * SHCSR and fault status also live in the core, while its other registers are plain storage.
 * SysTick hands its period to the core's tick timer. The DWT cycle count is never stored as a
 * running value: it is computed from elapsed simulated time and the SYSCLK rate. A clock change
 * must therefore reach `DwtModel::rebase` and `SysTickModel::restart`. The MPU only records the
 * regions it is given, and the debug block reports the `debugger_attached` flag.
 */
#include "cortex_model.h"

#include "../core/sim_core.h"
#include "regs/cortex.h"

namespace sim {

constexpr int kIrqLines = kIrqCount;

void DwtModel::reset() {
    ctrl_ = 0;
    base_cycles_ = 0;
    base_ns_ = now_ns();
    // Without a SYSCLK source the counter runs at the fixed core clock.
    hz_ = sysclk_hz_ ? sysclk_hz_() : kCoreClockHz;
}

uint32_t DwtModel::cycles() const {
    // While CYCCNTENA is clear, the count stays frozen at its base value.
    if(!(ctrl_ & DWT_CTRL_CYCCNTENA)) return uint32_t(base_cycles_);
    // Elapsed ns times Hz, divided by 10^9: at 160 MHz, 1,000 ns adds 160 cycles. The result wraps
    // at 32 bits like the hardware counter.
    return uint32_t(base_cycles_ + (now_ns() - base_ns_) * hz_ / 1'000'000'000ull);
}

void DwtModel::rebase() {
    // The count is taken at the old rate before `hz_` changes. Swapping these steps would re-scale
    // all time since the last base at the new rate.
    base_cycles_ = cycles();
    base_ns_ = now_ns();
    hz_ = sysclk_hz_ ? sysclk_hz_() : kCoreClockHz;
}

uint32_t DwtModel::read(uint32_t offset, unsigned) {
    if(offset == 0x00) return ctrl_;
    if(offset == 0x04) return cycles();
    return 0;
}

void DwtModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset == 0x00) {
        // Rebasing on a CTRL write keeps the count continuous across enable and disable: a frozen
        // count resumes from where it stopped.
        base_cycles_ = cycles();
        base_ns_ = now_ns();
        ctrl_ = value;
    } else if(offset == 0x04) {
        base_cycles_ = value;
        base_ns_ = now_ns();
    }
}

void SysTickModel::reset() {
    ctrl_ = load_ = 0;
    countflag_ = false;
    systick_stop();
}

uint64_t SysTickModel::period_ns() const {
    uint64_t hz = sysclk_hz_ ? sysclk_hz_() : kCoreClockHz;
    // With CLKSOURCE clear, the tick uses the SYSCLK/8 reference.
    if(!(ctrl_ & SysTick_CTRL_CLKSOURCE)) hz /= 8;
    // Worked example: LOAD 159,999 at 160 MHz with CLKSOURCE set gives 160,000 cycles, which is
    // 1,000,000 ns. A rate of zero is treated as 1 Hz so the division cannot fail.
    return (uint64_t(load_) + 1) * 1'000'000'000ull / (hz ? hz : 1);
}

void SysTickModel::restart() {
    last_ns_ = now_ns();
    // The core timer runs only with ENABLE, TICKINT and a non-zero LOAD. With ENABLE alone it is
    // stopped, and VAL still counts from `last_ns_`.
    if((ctrl_ & SysTick_CTRL_ENABLE) && (ctrl_ & SysTick_CTRL_TICKINT) && load_ != 0) systick_start(period_ns());
    else systick_stop();
}

uint32_t SysTickModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case 0x0: return ctrl_;
    case 0x4: return load_;
    case 0x8: {
        if(!(ctrl_ & SysTick_CTRL_ENABLE)) return 0;
        uint64_t period = period_ns();
        if(period == 0) return 0;
        // VAL counts down from LOAD through each period: a quarter of the way into the period it
        // reads LOAD - LOAD/4.
        uint64_t into = (now_ns() - last_ns_) % period;
        return uint32_t(load_ - (load_ * into) / period);
    }
    default: return 0;
    }
}

void SysTickModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case 0x0: ctrl_ = value & 7u; restart(); return;
    // A new LOAD takes effect only at the next CTRL or VAL write, because writing LOAD does not
    // restart the tick.
    case 0x4: load_ = value & 0xFFFFFF; return;
    // Any write to VAL restarts the period from now, whatever value is written.
    case 0x8: restart(); return;
    default: return;
    }
}

uint32_t NvicModel::read(uint32_t offset, unsigned) {
    // Builds a 32-bit bank word, bank n covering IRQs 32n to 32n+31. Bits past kIrqLines read as
    // zero.
    auto bank_bits = [](uint32_t bank, bool (*test)(int)) {
        uint32_t v = 0;
        for(int i = 0; i < 32; i++) {
            int irq = int(bank * 32) + i;
            if(irq < kIrqLines && test(irq)) v |= 1u << i;
        }
        return v;
    };
    // Set-enable (0x000) and clear-enable (0x080) both read back the enable state; set-pending
    // (0x100) and clear-pending (0x180) both read back the pending state.
    if(offset < 0x040) return bank_bits(offset / 4, nvic_is_enabled);
    if(offset >= 0x080 && offset < 0x0C0) return bank_bits((offset - 0x080) / 4, nvic_is_enabled);
    if(offset >= 0x100 && offset < 0x140) return bank_bits((offset - 0x100) / 4, nvic_is_pending);
    if(offset >= 0x180 && offset < 0x1C0) return bank_bits((offset - 0x180) / 4, nvic_is_pending);
    // Priority registers hold one byte per IRQ, and the byte offset from 0x300 is the IRQ number.
    // The core keeps 4 bits, which are shown in the upper nibble.
    if(offset >= 0x300 && offset < 0x300 + 124 * 4) {
        uint32_t v = 0;
        for(int i = 0; i < 4; i++) {
            int irq = int(offset - 0x300) + i;
            if(irq < kIrqLines) v |= uint32_t(nvic_get_priority(irq) << 4) << (8 * i);
        }
        return v;
    }
    return 0;
}

void NvicModel::write(uint32_t offset, uint32_t value, unsigned) {
    auto each = [value](uint32_t bank, void (*op)(int)) {
        for(int i = 0; i < 32; i++) {
            int irq = int(bank * 32) + i;
            if(((value >> i) & 1u) && irq < kIrqLines) op(irq);
        }
    };
    if(offset < 0x040) each(offset / 4, nvic_enable);
    else if(offset >= 0x080 && offset < 0x0C0) each((offset - 0x080) / 4, nvic_disable);
    else if(offset >= 0x100 && offset < 0x140) each((offset - 0x100) / 4, nvic_set_pending);
    else if(offset >= 0x180 && offset < 0x1C0) each((offset - 0x180) / 4, nvic_clear_pending);
    else if(offset >= 0x300 && offset < 0x300 + 124 * 4) {
        for(int i = 0; i < 4; i++) {
            int irq = int(offset - 0x300) + i;
            // Only the upper nibble is kept: a byte of 0x8F sets priority 8 and reads back as
            // 0x80.
            if(irq < kIrqLines) nvic_set_priority(irq, uint8_t(((value >> (8 * i)) & 0xFF) >> 4));
        }
    }
}

// Offsets of the SCB registers that live in the simulated core: the system handler priorities, the
// fault enables and the fault status the core sets when it raises a fault.
namespace {
constexpr uint32_t kShpr1 = 0x18, kShpr3 = 0x20, kShcsr = 0x24, kCfsr = 0x28, kHfsr = 0x2C, kMmfar = 0x34,
                   kBfar = 0x38;

// The core's exceptions with a priority byte in SHPR1-3 (exception 4 is the first byte).
bool core_has_priority(int exception) {
    return (exception >= kExceptionMemManage && exception <= kExceptionUsageFault) || exception == kExceptionSVCall ||
           exception == kExceptionDebugMonitor || exception == kExceptionPendSV || exception == kExceptionSysTick;
}
} // namespace

void ScbModel::reset() {
    for(auto& r : regs_) r = 0;
    regs_[0] = 0x410FD214; // Cortex-M33 r0p4
    set_shcsr(0);
    fault_status() = FaultStatus{};
    // Exceptions 4 to 15 that have a configurable priority go back to priority 0.
    for(int exception = 4; exception < 16; exception++) {
        if(core_has_priority(exception)) exception_set_priority(exception, 0);
    }
}

uint32_t ScbModel::read(uint32_t offset, unsigned) {
    // The lower half holds the stored PRIGROUP; the upper half always reads as the same fixed
    // constant.
    if(offset == 0x0C) return (regs_[offset / 4] & ~0xFFFF0000u) | 0xFA050000u;
    if(offset >= kShpr1 && offset <= kShpr3) {
        uint32_t word = regs_[offset / 4];
        for(int i = 0; i < 4; i++) {
            // Byte i of SHPR1 belongs to exception 4+i, so SHPR2 starts at 8 and SHPR3 at 12.
            // Bytes of exceptions without a priority return whatever was last written.
            int exception = 4 + int(offset - kShpr1) + i;
            if(!core_has_priority(exception)) continue;
            word = (word & ~(0xFFu << (8 * i))) | (uint32_t(exception_get_priority(exception) << 4) << (8 * i));
        }
        return word;
    }
    switch(offset) {
    case kShcsr: return get_shcsr();
    case kCfsr: return fault_status().cfsr;
    case kHfsr: return fault_status().hfsr;
    case kMmfar: return fault_status().mmfar;
    case kBfar: return fault_status().bfar;
    default: return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
    }
}

void ScbModel::write(uint32_t offset, uint32_t value, unsigned) {
    // CPUID at offset 0 is read-only.
    if(offset >= sizeof(regs_) || offset == 0x00) return;
    if(offset == 0x0C) {
        // A write without the expected key in the upper half is dropped entirely, including a
        // reset request.
        if((value & 0xFFFF0000u) != SCB_AIRCR_VECTKEY) return;
        regs_[offset / 4] = value & SCB_AIRCR_PRIGROUP;
        if((value & SCB_AIRCR_SYSRESETREQ) && on_system_reset_request) on_system_reset_request();
        return;
    }
    if(offset >= kShpr1 && offset <= kShpr3) {
        for(int i = 0; i < 4; i++) {
            int exception = 4 + int(offset - kShpr1) + i;
            // The core receives the upper nibble of each configurable byte. The whole word is also
            // stored, so the other bytes read back as written.
            if(core_has_priority(exception)) exception_set_priority(exception, uint8_t(((value >> (8 * i)) & 0xFF) >> 4));
        }
        regs_[offset / 4] = value;
        return;
    }
    switch(offset) {
    case kShcsr: set_shcsr(value); return;
    case kCfsr: fault_status().cfsr &= ~value; return; // write one to clear
    case kHfsr: fault_status().hfsr &= ~value; return;
    // The fault address registers take writes directly, with no clearing rule.
    case kMmfar: fault_status().mmfar = value; return;
    case kBfar: fault_status().bfar = value; return;
    default: regs_[offset / 4] = value; return;
    }
}

void MpuModel::reset() {
    regions_ = {};
    ctrl_ = rnr_ = 0;
    mair_[0] = mair_[1] = 0;
}

uint32_t MpuModel::read(uint32_t offset, unsigned) {
    switch(offset) {
    case 0x00: return 8u << 8; // eight regions
    case 0x04: return ctrl_;
    case 0x08: return rnr_;
    // RNR is masked to 0-7 on write, so it always selects one of the eight regions.
    case 0x0C: return regions_[rnr_ & 7].rbar;
    case 0x10: return regions_[rnr_ & 7].rlar;
    case 0x30: return mair_[0];
    case 0x34: return mair_[1];
    default: return 0;
    }
}

void MpuModel::write(uint32_t offset, uint32_t value, unsigned) {
    switch(offset) {
    case 0x04: ctrl_ = value & 7u; return;
    case 0x08: rnr_ = value & 7u; return;
    case 0x0C: regions_[rnr_].rbar = value; return;
    case 0x10: regions_[rnr_].rlar = value; return;
    case 0x30: mair_[0] = value; return;
    case 0x34: mair_[1] = value; return;
    default: return;
    }
}

uint32_t DebugModel::read(uint32_t offset, unsigned) {
    // Reports debug enabled only through the board's `debugger_attached` flag; writes to DHCSR are
    // ignored.
    if(offset == 0x0) return debugger_attached ? CoreDebug_DHCSR_C_DEBUGEN : 0;
    if(offset == 0xC) return demcr_;
    return 0;
}

void DebugModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset == 0xC) demcr_ = value;
}

} // namespace sim
