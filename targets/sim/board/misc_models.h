#pragma once
// Small models: RNG, GPDMA (channel registers and their reset), ICACHE, SPI1 (byte-level hook).
#include "peripheral.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

class RngModel : public Peripheral {
public:
    static constexpr uint64_t kWordNs = 2'000; // one 32-bit word from the conditioner
    explicit RngModel(uint64_t seed = 0x9E3779B97F4A7C15ull) : state_(seed | 1) {}
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    void inject_seed_error() { sr_ |= (1u << 2) | (1u << 6); }
    void inject_clock_error() { sr_ |= (1u << 1) | (1u << 5); }

private:
    uint32_t next();
    void arm();
    uint64_t state_;
    uint32_t cr_ = 0, sr_ = 0, dr_ = 0, htcr_ = 0, nscr_ = 0;
    uint64_t ready_at_ = 0;
};

class DmaModel : public Peripheral {
public:
    DmaModel(unsigned channels, const char* name) : name_(name), channels_(channels) { reset(); }
    // The interrupt line of each channel (GPDMA1: 29..36, 80..87; LPDMA1: 114..117).
    void set_irq_lines(std::vector<int> lines) { irq_lines_ = std::move(lines); }
    // A transfer event on `channel` (CSR flag bits such as TCF, HTF, DTEF): the flags are set and the
    // channel's line raised when the matching interrupt is enabled in CCR.
    void raise_flags(unsigned channel, uint32_t flags);
    // Models that move the data of a channel learn here when the image starts it (CCR EN set); the
    // returned id removes the watcher again.
    int add_enable_watch(std::function<void(unsigned channel)> watcher);
    void remove_enable_watch(int id);
    // The image's access: the controller's rules apply (README of this folder, DMA-*).
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    uint32_t channel_reg(unsigned channel, uint32_t reg_offset) const { return regs_[(0x50 + 0x80 * channel + reg_offset) / 4]; }
    // The controller's own progress, for the models that move a channel's data: addresses and count
    // as the transfer advances, EN cleared at the end of a block.
    void update_channel_reg(unsigned channel, uint32_t reg_offset, uint32_t value);
    // A channel moves data only while enabled and not suspended.
    bool channel_active(unsigned channel) const;
    // The request line `request` (REQSEL) is served by the active channel that selects it, if any.
    int channel_for_request(unsigned request) const;

private:
    void channel_write(unsigned channel, uint32_t reg, uint32_t value);
    const char* name_;
    unsigned channels_;
    std::vector<int> irq_lines_;
    std::vector<std::function<void(unsigned)>> enable_watchers_;
    uint32_t regs_[0x50 / 4 + 16 * 0x80 / 4] = {};
};

class IcacheModel : public RegisterFile {
public:
    IcacheModel() : RegisterFile(0x40) {}
    uint32_t read(uint32_t offset, unsigned width) override {
        if(offset == 0x04) return 0x2; // not busy, last invalidation done
        return RegisterFile::read(offset, width);
    }
    void write(uint32_t offset, uint32_t value, unsigned width) override {
        if(offset == 0x00) value &= ~0x2u; // CACHEINV completes at once
        RegisterFile::write(offset, value, width);
    }
};

class SpiModel : public Peripheral {
public:
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    // A data frame leaves the controller (chip models watch chip select and data/command on GPIO).
    std::function<void(uint8_t)> on_tx;
    // The kernel clock (the board answers from RCC's selection); the serial clock is it divided by
    // CFG1.MBR (2, 4, ... 256).
    std::function<uint64_t()> kernel_hz;
    uint64_t sck_hz() const;
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

private:
    uint32_t regs_[0x50 / 4] = {};
    uint32_t sent_ = 0;
};

} // namespace sim
