#pragma once
// Core peripherals of the Cortex-M33: SysTick, NVIC (onto the simulator's interrupt controller), SCB
// (system reset request, fault status, handler priorities), MPU (recorded regions), the debug control
// block and the DWT cycle counter. The tick runs in the simulator core;
// the cycle counter counts at the system clock the RCC model runs now.
#include "peripheral.h"

#include <array>
#include <cstdint>
#include <functional>

namespace sim {

class DwtModel : public Peripheral {
public:
    explicit DwtModel(std::function<uint64_t()> sysclk_hz) : sysclk_hz_(std::move(sysclk_hz)) { reset(); }
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    void rebase(); // the system clock has changed: count on at the new rate
    uint32_t cycles() const;

private:
    std::function<uint64_t()> sysclk_hz_;
    uint32_t ctrl_ = 0;
    uint64_t base_cycles_ = 0;
    uint64_t base_ns_ = 0;
    uint64_t hz_ = 0;
};

class SysTickModel : public Peripheral {
public:
    explicit SysTickModel(std::function<uint64_t()> sysclk_hz) : sysclk_hz_(std::move(sysclk_hz)) {}
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    void restart(); // after a system clock change

private:
    uint64_t period_ns() const;
    std::function<uint64_t()> sysclk_hz_;
    uint32_t ctrl_ = 0, load_ = 0;
    uint64_t last_ns_ = 0;
    bool countflag_ = false;
};

class NvicModel : public Peripheral {
public:
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
};

// SCB: the system handler priorities (SHPR1-3), the fault enables (SHCSR) and the fault status
// registers (CFSR, HFSR, MMFAR, BFAR) are the simulated core's own, so a fault the core raises shows
// here; the rest is plain storage.
class ScbModel : public Peripheral {
public:
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    std::function<void()> on_system_reset_request;
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

private:
    uint32_t regs_[0x90 / 4] = {};
};

class MpuModel : public Peripheral {
public:
    struct Region {
        uint32_t rbar = 0, rlar = 0;
    };
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    const Region& region(unsigned n) const { return regions_[n]; }
    uint32_t ctrl() const { return ctrl_; }
    uint32_t mair0() const { return mair_[0]; }

private:
    std::array<Region, 8> regions_{};
    uint32_t ctrl_ = 0, rnr_ = 0;
    uint32_t mair_[2] = {};
};

class DebugModel : public Peripheral { // DCB at 0xE000EDF0
public:
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override { demcr_ = 0; }
    bool debugger_attached = false;
    uint32_t demcr() const { return demcr_; }

private:
    uint32_t demcr_ = 0;
};

} // namespace sim
