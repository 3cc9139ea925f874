#pragma once
// GPIO ports A..J and the EXTI controller. Each pin knows what the port drives on it (nothing, high or
// low) and what the outside world drives into it; chip models watch pins and drive inputs.
#include "peripheral.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

enum class PinDrive { HighZ, Low, High };

class ExtiModel;

class GpioPortModel : public Peripheral {
public:
    GpioPortModel(unsigned port, ExtiModel& exti) : port_(port), exti_(exti) { reset(); }
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;

    PinDrive drive(unsigned pin) const; // what the port puts on the pin
    unsigned mode(unsigned pin) const { return (moder_ >> (2 * pin)) & 3u; }
    unsigned alternate(unsigned pin) const { return (afr_[pin / 8] >> (4 * (pin % 8))) & 0xFu; }
    unsigned pull(unsigned pin) const { return (pupdr_ >> (2 * pin)) & 3u; }
    bool level(unsigned pin) const; // the level the input register reads
    void set_external(unsigned pin, PinDrive drive); // outside world drives the pin
    // Called whenever the port's drive of the pin changes.
    void watch(unsigned pin, std::function<void(PinDrive)> callback);

private:
    void write_outputs(uint32_t moder, uint32_t otyper, uint32_t odr);
    unsigned port_;
    ExtiModel& exti_;
    uint32_t moder_ = 0, otyper_ = 0, ospeedr_ = 0, pupdr_ = 0, odr_ = 0, lckr_ = 0, hslvr_ = 0, seccfgr_ = 0;
    uint32_t afr_[2] = {};
    std::array<PinDrive, 16> external_{};
    std::array<std::vector<std::function<void(PinDrive)>>, 16> watchers_;
};

class ExtiModel : public Peripheral {
public:
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;
    void edge(unsigned port, unsigned pin, bool rising);
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

private:
    uint32_t regs_[0x88 / 4] = {};
};

} // namespace sim
