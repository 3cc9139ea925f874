#include "clock_model.h"

#include "../core/sim_core.h"
#include "regs/pwr.h"
#include "regs/rcc.h"

namespace sim {

namespace {
constexpr uint32_t kCr = 0x00, kCfgr1 = 0x1C, kPll1Cfgr = 0x28, kPll1Divr = 0x34, kCifr = 0x54, kCicr = 0x58,
                   kBdcr = 0xF0, kCsr = 0xF4;
constexpr uint32_t kPwrVosr = 0x0C, kPwrDbpr = 0x28;
} // namespace

uint32_t PwrModel::read(uint32_t offset, unsigned) {
    if(offset == kPwrDbpr) return dbpr_;
    if(offset == kPwrVosr) {
        uint32_t v = regs_[offset / 4];
        v |= PWR_VOSR_VOSRDY;
        if(v & PWR_VOSR_BOOSTEN) v |= PWR_VOSR_BOOSTRDY;
        return v;
    }
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void PwrModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset == kPwrDbpr) {
        dbpr_ = value & 1u;
        return;
    }
    if(offset == kPwrVosr) value &= ~(PWR_VOSR_VOSRDY | PWR_VOSR_BOOSTRDY);
    if(offset < sizeof(regs_)) regs_[offset / 4] = value;
}

void PwrModel::reset() {
    for(auto& r : regs_) r = 0;
    regs_[kPwrVosr / 4] = 0; // range 4 after reset
    dbpr_ = 0;
}

void RccModel::reset() {
    for(auto& r : regs_) r = 0;
    regs_[kCr / 4] = RCC_CR_MSISON | RCC_CR_MSISRDY;
    regs_[kCsr / 4] = RCC_CSR_SFTRSTF;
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
    regs_[kCsr / 4] = RCC_CSR_BORRSTF | RCC_CSR_PINRSTF;
}

bool RccModel::rtc_clock_running() const {
    return (bdcr_ & RCC_BDCR_RTCEN) && (bdcr_ & RCC_BDCR_RTCSEL) == RCC_BDCR_RTCSEL_LSE && (bdcr_ & RCC_BDCR_LSERDY);
}

uint64_t RccModel::pll1_hz(unsigned output) const {
    uint32_t cfgr = regs_[kPll1Cfgr / 4];
    uint32_t divr = regs_[kPll1Divr / 4];
    uint64_t src;
    switch(cfgr & RCC_PLLCFGR_PLLSRC) {
    case 1: src = kMsisHz; break;
    case 2: src = kHsi16Hz; break;
    case 3: src = kHseHz; break;
    default: return 0;
    }
    uint64_t m = ((cfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos) + 1;
    uint64_t n = ((divr & RCC_PLLDIVR_PLLN) >> RCC_PLLDIVR_PLLN_Pos) + 1;
    unsigned shift = output == 0 ? RCC_PLLDIVR_PLLP_Pos : output == 1 ? RCC_PLLDIVR_PLLQ_Pos : RCC_PLLDIVR_PLLR_Pos;
    uint64_t div = ((divr >> shift) & 0x7F) + 1;
    return src / m * n / div;
}

uint64_t RccModel::sysclk_hz() const {
    switch((regs_[kCfgr1 / 4] & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos) {
    case RCC_CFGR1_SW_HSI16: return kHsi16Hz;
    case RCC_CFGR1_SW_HSE: return kHseHz;
    case RCC_CFGR1_SW_PLL1: return pll1_hz(2);
    default: return kMsisHz;
    }
}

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
    bool css = (cr & RCC_CR_CSSON) && (cr & RCC_CR_HSERDY);
    cr &= ~(RCC_CR_HSEON | RCC_CR_HSERDY);
    uint32_t source = (regs_[kCfgr1 / 4] & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos;
    bool pll_on_hse = (regs_[kPll1Cfgr / 4] & RCC_PLLCFGR_PLLSRC) == RCC_PLLCFGR_PLLSRC_HSE;
    if(pll_on_hse) cr &= ~(RCC_CR_PLL1ON | RCC_CR_PLL1RDY);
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
    if(!(bdcr_ & RCC_BDCR_LSECSSON)) return;
    bdcr_ |= RCC_BDCR_LSECSSD;
    if(!lse_alive) bdcr_ &= ~(RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY);
    nvic_set_pending(kTampIrq);
}

uint32_t RccModel::read(uint32_t offset, unsigned) {
    if(offset == kBdcr) return bdcr_;
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void RccModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset >= sizeof(regs_)) return;
    if(offset == kCr) {
        constexpr uint32_t kReady = RCC_CR_MSISRDY | RCC_CR_HSIRDY | RCC_CR_HSI48RDY | RCC_CR_HSERDY |
                                    RCC_CR_PLL1RDY | RCC_CR_PLL2RDY | RCC_CR_PLL3RDY;
        uint32_t old = regs_[kCr / 4];
        uint32_t now = (value & ~kReady) | (old & kReady);
        struct Osc {
            uint32_t on, rdy;
            uint64_t delay;
            bool fails;
        } oscs[] = {{RCC_CR_MSISON, RCC_CR_MSISRDY, 5'000, false},   {RCC_CR_HSION, RCC_CR_HSIRDY, 5'000, false},
                    {RCC_CR_HSI48ON, RCC_CR_HSI48RDY, 5'000, false}, {RCC_CR_HSEON, RCC_CR_HSERDY, 200'000, hse_fails},
                    {RCC_CR_PLL1ON, RCC_CR_PLL1RDY, 50'000, false},  {RCC_CR_PLL2ON, RCC_CR_PLL2RDY, 50'000, false},
                    {RCC_CR_PLL3ON, RCC_CR_PLL3RDY, 50'000, false}};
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
        bool ready = (sw == RCC_CFGR1_SW_MSIS && (cr & RCC_CR_MSISRDY)) ||
                     (sw == RCC_CFGR1_SW_HSI16 && (cr & RCC_CR_HSIRDY)) ||
                     (sw == RCC_CFGR1_SW_HSE && (cr & RCC_CR_HSERDY)) ||
                     (sw == RCC_CFGR1_SW_PLL1 && (cr & RCC_CR_PLL1RDY));
        uint32_t sws = ready ? sw : (regs_[kCfgr1 / 4] & RCC_CFGR1_SWS) >> RCC_CFGR1_SWS_Pos;
        regs_[kCfgr1 / 4] = (value & ~RCC_CFGR1_SWS) | (sws << RCC_CFGR1_SWS_Pos);
        sysclk_changed();
        return;
    }
    if(offset == kCicr) {
        regs_[kCifr / 4] &= ~value;
        return;
    }
    if(offset == kCifr) return;
    if(offset == kBdcr) {
        if(!pwr_.backup_writable()) return;
        if(value & RCC_BDCR_BDRST) {
            bdcr_ = RCC_BDCR_BDRST;
            if(on_backup_domain_reset) on_backup_domain_reset();
            return;
        }
        uint32_t old = bdcr_;
        uint32_t next = value & ~(RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY | RCC_BDCR_LSECSSD);
        next |= old & (RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY | RCC_BDCR_LSECSSD);
        // RTCSEL can only be written once after a backup-domain reset.
        if(old & RCC_BDCR_RTCSEL) next = (next & ~RCC_BDCR_RTCSEL) | (old & RCC_BDCR_RTCSEL);
        if(!(next & RCC_BDCR_LSEON)) next &= ~(RCC_BDCR_LSERDY | RCC_BDCR_LSESYSRDY);
        bdcr_ = next;
        if((next & RCC_BDCR_LSEON) && !(old & RCC_BDCR_LSEON) && !lse_fails) {
            schedule_in(10'000'000, [this] {
                if(bdcr_ & RCC_BDCR_LSEON) bdcr_ |= RCC_BDCR_LSERDY | ((bdcr_ & RCC_BDCR_LSESYSEN) ? RCC_BDCR_LSESYSRDY : 0);
            });
        }
        if((next & RCC_BDCR_LSESYSEN) && (next & RCC_BDCR_LSERDY)) bdcr_ |= RCC_BDCR_LSESYSRDY;
        return;
    }
    regs_[offset / 4] = value;
}

} // namespace sim
