/*
 * Models the STM32 clock controller (RCC) and power controller (PWR) as register files that turn
 * firmware writes into clock behaviour and report rule breaks. A write to RCC CR starts timed
 * ready flags for each oscillator or PLL that is switched on. CFGR1 moves SYSCLK only to a source
 * that is already ready. The resulting SYSCLK is pushed to the core's cycle counter and to the
 * `on_sysclk_change` hook. PWR answers the booster's ready state by asking the RCC whether PLL1's
 * input clock runs. Each RCC write is checked first against the ModelRule constants and then
 * stored, so a broken rule is reported but the write still lands.
 */
#include "clock_model.h"

#include "../core/sim_core.h"
#include "model_rules.h"
#include "regs/pwr.h"
#include "regs/rcc.h"

#include <cstdio>
#include <string>

namespace sim {

namespace {
// Byte offsets into the RCC register block; each register lives at `regs_[offset / 4]`, except
// BDCR, which is kept apart in `bdcr_`.
constexpr uint32_t kCr = 0x00, kCfgr1 = 0x1C, kPll1Cfgr = 0x28, kPll1Divr = 0x34, kCifr = 0x54, kCicr = 0x58,
                   kBdcr = 0xF0, kCsr = 0xF4;
constexpr uint32_t kPwrVosr = 0x0C, kPwrDbpr = 0x28;
// PLL1CFGR bits checked by RCC-1 and RCC-2: a write breaks the rule only if it changes one of
// these bits, which is found by XOR of the old and new values.
constexpr uint32_t kPll1MboostMask = 0xFu << 12;
constexpr uint32_t kPll1InputMask = RCC_PLLCFGR_PLLSRC | (3u << RCC_PLLCFGR_PLLRGE_Pos) | RCC_PLLCFGR_PLLM;
// Highest SYSCLK allowed without the booster; 55 MHz itself still passes, because the check is a
// strict greater-than.
constexpr uint64_t kBoostFreeSysclkHz = 55'000'000;

// The clock controller's rules (README of this folder).
constexpr ModelRule kRulePll1Input = {
    "RCC-1", "PLL1CFGR's source, input range and M divider change only while PLL1 is off (PLL1ON = 0)"};
constexpr ModelRule kRulePll1Mboost = {
    "RCC-2", "PLL1CFGR.PLL1MBOOST changes only while PLL1 is off and the EPOD booster is off (BOOSTEN = 0)"};
constexpr ModelRule kRuleBoostBeforeSwitch = {
    "RCC-3", "SYSCLK goes above 55 MHz only with the EPOD booster ready (PWR_VOSR.BOOSTRDY = 1)"};
constexpr uint32_t kPwrUcpdr = 0x2C;
constexpr ModelRule kRuleDeadBatteryOrder = {
    "PWR-2", "UCPDR.UCPD_DBDIS is set only once UCPD1 is enabled with its CC terminations on (the dead-battery "
             "pull-downs keep the source's power until then)"};
constexpr ModelRule kRuleReservedOffset = {"RCC-4", "reserved offsets of the RCC (0x04, 0x18, ...) take no writes"};
constexpr ModelRule kRuleNoUsbDeviceEnable = {
    "RCC-5", "APB2ENR bit 24 is reserved on the STM32U5A9 (its USB is OTG_HS on AHB2): it is never set"};
constexpr uint32_t kApb2enr = 0xA4, kApb2enrReserved = 1u << 24;

// Formats a register offset for rule messages, with at least two upper-case hex digits: 0x4C
// becomes "0x4C" and 0x4 becomes "0x04".
std::string hex_offset(uint32_t offset) {
    char text[12];
    std::snprintf(text, sizeof(text), "0x%02X", unsigned(offset));
    return text;
}

// True for the listed single offsets and for the whole range 0xAC to 0xDF. An offset of 0xE0 or
// more is not reserved.
bool reserved_offset(uint32_t offset) {
    switch(offset) {
    case 0x04: case 0x18: case 0x4C: case 0x5C: case 0x70: case 0x84: case 0x98: case 0xEC: return true;
    default: return offset >= 0xAC && offset < 0xE0;
    }
}
} // namespace

// Needs `set_rcc` to have run, which RccModel's constructor does. Without it the booster never
// reports ready, even with BOOSTEN set.
bool PwrModel::booster_ready() const {
    return (regs_[kPwrVosr / 4] & PWR_VOSR_BOOSTEN) && rcc_ && rcc_->pll1_input_running();
}

uint32_t PwrModel::read(uint32_t offset, unsigned) {
    // DBPR is kept apart from `regs_`; only its bit 0 is stored.
    if(offset == kPwrDbpr) return dbpr_;
    if(offset == kPwrVosr) {
        uint32_t v = regs_[offset / 4];
        // VOSRDY always reads as set, so a voltage-range change is ready at once. BOOSTRDY is
        // worked out on each read and is never stored.
        v |= PWR_VOSR_VOSRDY;
        if(booster_ready()) v |= PWR_VOSR_BOOSTRDY; // [PWR-1]
        return v;
    }
    // Offsets past the end of the 0x44-byte block read as zero.
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void PwrModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset == kPwrDbpr) {
        dbpr_ = value & 1u;
        return;
    }
    // The ready bits are stripped before storing, so they stay derived on read and firmware cannot
    // force them.
    if(offset == kPwrVosr) value &= ~(PWR_VOSR_VOSRDY | PWR_VOSR_BOOSTRDY);
    // Checks only a 0-to-1 change of DBDIS (new value AND NOT old). The check is skipped when no
    // board hook is set, and it reports only when the hook says the terminations are off.
    if(offset == kPwrUcpdr && (value & ~regs_[kPwrUcpdr / 4] & PWR_UCPDR_UCPD_DBDIS) && ucpd_terminations_on &&
       !ucpd_terminations_on()) {
        rule_broken(kRuleDeadBatteryOrder, "PWR UCPDR", value); // [PWR-2]
    }
    if(offset < sizeof(regs_)) regs_[offset / 4] = value;
}

void PwrModel::reset() {
    for(auto& r : regs_) r = 0;
    regs_[kPwrVosr / 4] = 0; // range 4 after reset
    dbpr_ = 0;
}

// A system reset leaves `bdcr_` alone, so the backup domain survives; only power_off clears it.
void RccModel::reset() {
    for(auto& r : regs_) r = 0;
    // The core leaves reset running from MSIS, already on and ready, so SYSCLK is 4 MHz.
    regs_[kCr / 4] = RCC_CR_MSISON | RCC_CR_MSISRDY;
    regs_[kCsr / 4] = RCC_CSR_SFTRSTF;
    // Any ready timer still pending from before the reset sees a different generation when it
    // fires, and so does nothing.
    generation_++;
    sysclk_changed();
}

// The core's cycle counter counts SYSCLK cycles: from reset (MSIS, 4 MHz) on, delays made before
// the clock tree is set up count at the rate the board runs.
void RccModel::sysclk_changed() {
    set_cycle_counter_hz(sysclk_hz());
    if(on_sysclk_change) on_sysclk_change();
}

void RccModel::power_off() {
    bdcr_ = 0;
    // After power-off, CSR shows the brown-out and pin reset flags instead of the software-reset
    // flag set by reset().
    regs_[kCsr / 4] = RCC_CSR_BORRSTF | RCC_CSR_PINRSTF;
}

bool RccModel::rtc_clock_running() const {
    return (bdcr_ & RCC_BDCR_RTCEN) && (bdcr_ & RCC_BDCR_RTCSEL) == RCC_BDCR_RTCSEL_LSE && (bdcr_ & RCC_BDCR_LSERDY);
}

uint64_t RccModel::pll1_hz(unsigned output) const {
    return pll_hz(1, output);
}

// Computes src / (M+1) * (N+1) / (div+1). For example, HSI16 as source with an M field of 0, an N
// field of 9 and an R field of 1 gives 16 MHz / 1 * 10 / 2 = 80 MHz. The division by M comes
// first, so a remainder is truncated before the multiply. Source value 0 (none) gives 0 Hz. The
// result ignores whether the PLL is on or ready.
uint64_t RccModel::pll_hz(unsigned pll, unsigned output) const {
    constexpr uint32_t kCfgr[] = {kPll1Cfgr, 0x2C, 0x30}, kDivr[] = {kPll1Divr, 0x3C, 0x44};
    if(pll < 1 || pll > 3) return 0;
    uint32_t cfgr = regs_[kCfgr[pll - 1] / 4];
    uint32_t divr = regs_[kDivr[pll - 1] / 4];
    uint64_t src;
    switch(cfgr & RCC_PLLCFGR_PLLSRC) {
    case 1: src = kMsisHz; break;
    case 2: src = kHsi16Hz; break;
    case 3: src = kHseHz; break;
    default: return 0;
    }
    uint64_t m = ((cfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos) + 1;
    uint64_t n = ((divr & RCC_PLLDIVR_PLLN) >> RCC_PLLDIVR_PLLN_Pos) + 1;
    // Output 0 selects the P divider, 1 selects Q, and any other value selects R.
    unsigned shift = output == 0 ? RCC_PLLDIVR_PLLP_Pos : output == 1 ? RCC_PLLDIVR_PLLQ_Pos : RCC_PLLDIVR_PLLR_Pos;
    uint64_t div = ((divr >> shift) & 0x7F) + 1;
    return src / m * n / div;
}

uint64_t RccModel::sdmmc_kernel_hz() const {
    constexpr uint32_t kCcipr1 = 0xE0, kCcipr2 = 0xE4;
    constexpr uint64_t kHsi48Hz = 48'000'000, kMsikHz = 4'000'000;
    const uint32_t cr = regs_[kCr / 4];
    const bool pll1 = cr & RCC_CR_PLL1RDY;
    const uint32_t cfgr = regs_[kPll1Cfgr / 4];
    // CCIPR2 bit 14 overrides CCIPR1. With it set, the clock is PLL1 P, and only while PLL1 is
    // ready and its P output is enabled; otherwise the result is 0.
    if(regs_[kCcipr2 / 4] & (1u << 14)) return pll1 && (cfgr & RCC_PLLCFGR_PLLPEN) ? pll1_hz(0) : 0;
    switch((regs_[kCcipr1 / 4] >> 26) & 3u) {
    case 0: return (cr & RCC_CR_HSI48RDY) ? kHsi48Hz : 0;
    case 2: return pll1 && (cfgr & RCC_PLLCFGR_PLLQEN) ? pll1_hz(1) : 0;
    case 3: return kMsikHz;
    default: return 0; // PLL2 is not modelled
    }
}

uint64_t RccModel::spi1_kernel_hz() const {
    constexpr uint32_t kCcipr1 = 0xE0;
    constexpr uint64_t kMsikHz = 4'000'000;
    // CCIPR1 bits 20-21: values 0 and 1 both give SYSCLK, 2 gives HSI16 only once it is ready, and
    // 3 gives MSIK at a fixed 4 MHz.
    switch((regs_[kCcipr1 / 4] >> 20) & 3u) {
    case 0:
    case 1: return sysclk_hz();
    case 2: return (regs_[kCr / 4] & RCC_CR_HSIRDY) ? kHsi16Hz : 0;
    default: return kMsikHz;
    }
}

bool RccModel::pll1_input_running() const {
    const uint32_t cr = regs_[kCr / 4];
    switch(regs_[kPll1Cfgr / 4] & RCC_PLLCFGR_PLLSRC) {
    case 1: return cr & RCC_CR_MSISRDY;
    case 2: return cr & RCC_CR_HSIRDY;
    case 3: return cr & RCC_CR_HSERDY;
    default: return false;
    }
}

// Reads the SWS status field rather than SW, so a switch that is still waiting for its source
// keeps the old rate. PLL1 runs the system through its R output.
uint64_t RccModel::sysclk_hz() const {
    switch((regs_[kCfgr1 / 4] & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos) {
    case RCC_CFGR1_SW_HSI16: return kHsi16Hz;
    case RCC_CFGR1_SW_HSE: return kHseHz;
    case RCC_CFGR1_SW_PLL1: return pll1_hz(2);
    default: return kMsisHz;
    }
}

// The delay is in simulated nanoseconds. When the timer fires, the ready bit is set only if the
// generation is unchanged and the enable bit is still on. A failing oscillator gets no timer, so
// its ready bit stays low.
void RccModel::start_ready_timer(uint32_t ready_bit, uint32_t on_bit, uint64_t delay_ns, bool fails) {
    if(fails) return;
    uint64_t generation = generation_;
    schedule_in(delay_ns, [this, ready_bit, on_bit, generation] {
        if(generation != generation_) return;
        if(regs_[kCr / 4] & on_bit) regs_[kCr / 4] |= ready_bit;
    });
}

void RccModel::hse_failure() {
    uint32_t& cr = regs_[kCr / 4];
    // The CSS condition is sampled before HSERDY is cleared below. Taken afterwards it would
    // always be false, and the NMI would never fire.
    bool css = (cr & RCC_CR_CSSON) && (cr & RCC_CR_HSERDY);
    cr &= ~(RCC_CR_HSEON | RCC_CR_HSERDY);
    uint32_t source = (regs_[kCfgr1 / 4] & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos;
    bool pll_on_hse = (regs_[kPll1Cfgr / 4] & RCC_PLLCFGR_PLLSRC) == RCC_PLLCFGR_PLLSRC_HSE;
    if(pll_on_hse) cr &= ~(RCC_CR_PLL1ON | RCC_CR_PLL1RDY);
    // The fallback happens only if the system actually runs from HSE, directly or through a PLL1
    // fed by HSE. HSI16 is then forced on and ready, and SW and SWS are both set to it.
    if(source == RCC_CFGR1_SW_HSE || (source == RCC_CFGR1_SW_PLL1 && pll_on_hse)) {
        cr |= RCC_CR_HSION | RCC_CR_HSIRDY;
        regs_[kCfgr1 / 4] = (regs_[kCfgr1 / 4] & ~(RCC_CFGR1_SW | RCC_CFGR1_SWS)) |
                            (RCC_CFGR1_SW_HSI16 << RCC_CFGR1_SW_Pos) | (RCC_CFGR1_SW_HSI16 << RCC_CFGR1_SWS_Pos);
        sysclk_changed();
    }
    if(!css) return;
    regs_[kCifr / 4] |= RCC_CIFR_HSECSSF;
    exception_set_pending(kExceptionNMI);
}

void RccModel::lse_failure(bool lse_alive) {
    // Without LSECSSON the failure goes unseen: no flag and no tamper event.
    if(!(bdcr_ & RCC_BDCR_LSECSSON)) return;
    bdcr_ |= RCC_BDCR_LSECSSD;
    if(!lse_alive) bdcr_ &= ~(RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY);
    if(on_lse_security_event) on_lse_security_event();
}

uint32_t RccModel::read(uint32_t offset, unsigned) {
    if(offset == kBdcr) return bdcr_;
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void RccModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset >= sizeof(regs_)) return;
    // A reserved offset is reported, but the value is still stored by the default path at the end.
    if(reserved_offset(offset)) rule_broken(kRuleReservedOffset, RegisterName("RCC reserved offset ", hex_offset(offset).c_str()), value); // [RCC-4]
    if(offset == kApb2enr && (value & kApb2enrReserved)) rule_broken(kRuleNoUsbDeviceEnable, "RCC APB2ENR", value); // [RCC-5]
    if(offset == kCr) {
        constexpr uint32_t kReady = RCC_CR_MSISRDY | RCC_CR_HSIRDY | RCC_CR_HSI48RDY | RCC_CR_HSERDY |
                                    RCC_CR_PLL1RDY | RCC_CR_PLL2RDY | RCC_CR_PLL3RDY;
        uint32_t old = regs_[kCr / 4];
        // Ready bits in the written value are ignored and the current ones are kept, so firmware
        // cannot set or clear them directly.
        uint32_t now = (value & ~kReady) | (old & kReady);
        struct Osc {
            uint32_t on, rdy;
            uint64_t delay;
            bool fails;
        } oscs[] = {{RCC_CR_MSISON, RCC_CR_MSISRDY, 5'000, false},   {RCC_CR_HSION, RCC_CR_HSIRDY, 5'000, false},
                    {RCC_CR_HSI48ON, RCC_CR_HSI48RDY, 5'000, false}, {RCC_CR_HSEON, RCC_CR_HSERDY, 200'000, hse_fails},
                    {RCC_CR_PLL1ON, RCC_CR_PLL1RDY, 50'000, false},  {RCC_CR_PLL2ON, RCC_CR_PLL2RDY, 50'000, false},
                    {RCC_CR_PLL3ON, RCC_CR_PLL3RDY, 50'000, false}};
        // Clearing an enable bit drops its ready bit at once. Setting a bit that was off starts
        // its start-up timer: for example, HSE becomes ready 200 µs later unless `hse_fails` is
        // set. An enable bit that was already on starts no new timer.
        for(const Osc& o : oscs) {
            if(!(now & o.on)) now &= ~o.rdy;
            else if(!(old & o.on)) start_ready_timer(o.rdy, o.on, o.delay, o.fails);
        }
        regs_[kCr / 4] = now;
        return;
    }
    if(offset == kCfgr1) {
        // The switch takes effect at once when the chosen source is ready; SWS reports it.
        uint32_t sw = value & RCC_CFGR1_SW;
        uint32_t cr = regs_[kCr / 4];
        // RCC-3 applies only when PLL1 is ready, so the switch really happens, and its R output is
        // above 55 MHz. An 80 MHz PLL1 therefore needs BOOSTRDY first.
        if(sw == RCC_CFGR1_SW_PLL1 && (cr & RCC_CR_PLL1RDY) && pll1_hz(2) > kBoostFreeSysclkHz &&
           !pwr_.booster_ready()) {
            rule_broken(kRuleBoostBeforeSwitch, "RCC CFGR1", value); // [RCC-3]
        }
        bool ready = (sw == RCC_CFGR1_SW_MSIS && (cr & RCC_CR_MSISRDY)) ||
                     (sw == RCC_CFGR1_SW_HSI16 && (cr & RCC_CR_HSIRDY)) ||
                     (sw == RCC_CFGR1_SW_HSE && (cr & RCC_CR_HSERDY)) ||
                     (sw == RCC_CFGR1_SW_PLL1 && (cr & RCC_CR_PLL1RDY));
        // If the chosen source is not ready, SWS keeps the previous source while SW still records
        // the request. A later CFGR1 write is needed to complete the switch, because nothing
        // retries it.
        uint32_t sws = ready ? sw : (regs_[kCfgr1 / 4] & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos;
        regs_[kCfgr1 / 4] = (value & ~RCC_CFGR1_SWS) | (sws << RCC_CFGR1_SWS_Pos);
        // Called even when the source did not change; the cycle counter and the hook then see the
        // same rate again.
        sysclk_changed();
        return;
    }
    if(offset == kPll1Cfgr) {
        const uint32_t old = regs_[kPll1Cfgr / 4];
        const bool pll_on = regs_[kCr / 4] & RCC_CR_PLL1ON;
        if(pll_on && ((old ^ value) & kPll1InputMask)) rule_broken(kRulePll1Input, "RCC PLL1CFGR", value); // [RCC-1]
        // BOOSTEN is read through the PWR model, so MBOOST is locked while either PLL1 is on or
        // the booster is enabled.
        if((pll_on || (pwr_.read(kPwrVosr, 4) & PWR_VOSR_BOOSTEN)) && ((old ^ value) & kPll1MboostMask)) {
            rule_broken(kRulePll1Mboost, "RCC PLL1CFGR", value); // [RCC-2]
        }
        regs_[kPll1Cfgr / 4] = value;
        return;
    }
    if(offset == kCicr) {
        // CICR is write-one-to-clear for the flags in CIFR. CIFR itself ignores writes, so flags
        // are set only by the model.
        regs_[kCifr / 4] &= ~value;
        return;
    }
    if(offset == kCifr) return;
    if(offset == kBdcr) {
        // While backup-domain protection is on (DBP = 0), BDCR writes are silently dropped.
        if(!pwr_.backup_writable()) return;
        if(value & RCC_BDCR_BDRST) {
            // A write with BDRST set replaces the whole register with BDRST alone, which clears
            // LSEON, RTCSEL and RTCEN. The rest of that write is not applied.
            bdcr_ = RCC_BDCR_BDRST;
            if(on_backup_domain_reset) on_backup_domain_reset();
            return;
        }
        uint32_t old = bdcr_;
        // LSERDY, LSESYSRDY and LSECSSD are status bits: they come from the old value, never from
        // the written one.
        uint32_t next = value & ~(RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY | RCC_BDCR_LSECSSD);
        next |= old & (RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY | RCC_BDCR_LSECSSD);
        // RTCSEL can only be written once after a backup-domain reset.
        if(old & RCC_BDCR_RTCSEL) next = (next & ~RCC_BDCR_RTCSEL) | (old & RCC_BDCR_RTCSEL);
        // Turning the LSE off drops its ready flags at once, but LSECSSD stays set.
        if(!(next & RCC_BDCR_LSEON)) next &= ~(RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY);
        bdcr_ = next;
        if((next & RCC_BDCR_LSEON) && !(old & RCC_BDCR_LSEON) && !lse_fails) {
            // The LSE becomes ready 10 ms of simulated time after it is switched on, provided
            // LSEON is still set then. LSESYSRDY follows only if LSESYSEN was set by that time.
            schedule_in(10'000'000, [this] {
                if(bdcr_ & RCC_BDCR_LSEON) bdcr_ |= RCC_BDCR_LSERDY | ((bdcr_ & RCC_BDCR_LSESYSEN) ? RCC_BDCR_LSESYSRDY : 0);
            });
        }
        // If LSESYSEN is set while the LSE is already ready, LSESYSRDY appears at once instead of
        // waiting for a timer.
        if((next & RCC_BDCR_LSESYSEN) && (next & RCC_BDCR_LSERDY)) bdcr_ |= RCC_BDCR_LSESYSRDY;
        return;
    }
    // Every other in-range offset, reserved ones included, is plain storage.
    regs_[offset / 4] = value;
}

} // namespace sim
