#pragma once
// A peripheral model: the registers (or memory) of one silicon address range, read and written by the
// image through Reg32 proxies and mmio helpers.
#include <cstdint>
#include <vector>

namespace sim {

class Peripheral {
public:
    virtual ~Peripheral() = default;
    // `offset` is from the start of the mapped range; registers are read as whole words.
    virtual uint32_t read(uint32_t offset, unsigned width) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned width) = 0;
    // A system reset (backup domain kept); cold start also calls it after power_off().
    virtual void reset() {}
    // Power loss: what survives only while the backup domain is powered is lost.
    virtual void power_off() {}
};

// A plain register file: every register keeps what was written; used for blocks whose side effects
// the drivers never observe (SYSCFG, DBGMCU, SAI, UCPD, ...).
class RegisterFile : public Peripheral {
public:
    explicit RegisterFile(uint32_t size) : regs_(size / 4) {}
    uint32_t read(uint32_t offset, unsigned) override { return offset / 4 < regs_.size() ? regs_[offset / 4] : 0; }
    void write(uint32_t offset, uint32_t value, unsigned) override {
        if(offset / 4 < regs_.size()) regs_[offset / 4] = value;
    }
    void reset() override { regs_.assign(regs_.size(), 0); }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

private:
    std::vector<uint32_t> regs_;
};

} // namespace sim
