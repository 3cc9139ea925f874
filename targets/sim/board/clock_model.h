#pragma once
// RCC and PWR models: oscillator and PLL ready flags that follow their enable bits after start-up
// times, the system clock switch, bus clock enables, kernel clock selections and the backup-domain
// control that survives a system reset.
#include "peripheral.h"

#include <cstdint>
#include <functional>

namespace sim {

class RccModel;

class PwrModel : public Peripheral {
public:
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    // Backup-domain write protection off (DBP): the RTC, backup registers, BDCR and backup SRAM take writes.
    bool backup_writable() const { return (dbpr_ & 1u) != 0; }
    // The EPOD booster runs from PLL1's input clock: it is ready while enabled and that clock runs.
    bool booster_ready() const;
    void set_rcc(const RccModel* rcc) { rcc_ = rcc; }
    // Whether UCPD1 is enabled with its CC terminations on (the UCPD model on the board answers).
    std::function<bool()> ucpd_terminations_on;

private:
    const RccModel* rcc_ = nullptr;
    uint32_t regs_[0x44 / 4] = {};
    uint32_t dbpr_ = 0;
};

class RccModel : public Peripheral {
public:
    static constexpr uint64_t kMsisHz = 4'000'000;
    static constexpr uint64_t kHsi16Hz = 16'000'000;
    static constexpr uint64_t kHseHz = 16'000'000; // the board's crystal

    explicit RccModel(PwrModel& pwr) : pwr_(pwr) {
        pwr_.set_rcc(this);
        reset();
    }
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    void power_off() override;

    uint64_t sysclk_hz() const;
    uint64_t pll1_hz(unsigned output) const; // 0 P, 1 Q, 2 R
    uint64_t pll_hz(unsigned pll, unsigned output) const; // PLL1..3 as configured (running or not)
    // SDMMC1's kernel clock as CCIPR2.SDMMCSEL selects it: PLL1 "P" or the 48 MHz clock (ICLKSEL).
    uint64_t sdmmc_kernel_hz() const;
    // SPI1's kernel clock as CCIPR1.SPI1SEL selects it (PCLK2 is SYSCLK: APB2 undivided here).
    uint64_t spi1_kernel_hz() const;
    // PLL1's input: a source is selected and that oscillator is ready.
    bool pll1_input_running() const;
    bool bus_enabled(uint32_t enr_offset, unsigned bit) const { return (reg(enr_offset) >> bit) & 1u; }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }
    bool rtc_clock_running() const;
    // Called after a system clock change (the core's cycle counter already counts at the new rate).
    std::function<void()> on_sysclk_change;
    // Called when the backup domain is reset through BDRST (RTC and backup registers clear).
    std::function<void()> on_backup_domain_reset;
    // Fault hooks: an oscillator that never starts.
    bool hse_fails = false;
    bool lse_fails = false;
    // Clock-security events. The 16 MHz crystal stops: it is switched off, a system clock running
    // from it (directly or through PLL1) falls back to HSI16, and with its security on (CSSON)
    // CIFR.HSECSSF is set and the NMI raised.
    void hse_failure();
    // The 32 kHz crystal's security detects a failure: with LSECSSON set, BDCR.LSECSSD is set and the
    // event goes to TAMP as internal tamper 3 (`on_lse_security_event`). A crystal that stopped drops
    // LSERDY; one that only glitched (`lse_alive`) keeps it.
    void lse_failure(bool lse_alive);
    std::function<void()> on_lse_security_event;

private:
    void sysclk_changed();
    void start_ready_timer(uint32_t ready_bit, uint32_t on_bit, uint64_t delay_ns, bool fails);
    uint32_t regs_[0x118 / 4] = {};
    uint32_t bdcr_ = 0; // backup domain: kept across system resets
    PwrModel& pwr_;
    uint64_t generation_ = 0;
};

} // namespace sim
