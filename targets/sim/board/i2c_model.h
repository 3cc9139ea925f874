#pragma once
// I2C controller in master mode with the bus timing of its TIMINGR value: address phase, one byte per
// nine clock periods, NBYTES with RELOAD and AUTOEND, NACK and STOP detection. Target devices attach by
// 7-bit address.
#include "peripheral.h"

#include <cstdint>
#include <functional>
#include <map>

namespace sim {

// A chip on the bus, called as the controller clocks the transaction.
class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    virtual bool i2c_start(bool read) = 0;    // addressed after a (repeated) start; true acknowledges
    virtual bool i2c_write(uint8_t byte) = 0;  // a byte from the controller; true acknowledges
    virtual uint8_t i2c_read() = 0;            // the next byte the target sends
    virtual void i2c_stop() = 0;
};

class I2cModel : public Peripheral {
public:
    explicit I2cModel(std::function<uint64_t()> kernel_clock_hz) : kernel_clock_hz_(std::move(kernel_clock_hz)) {}
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;

    void attach(uint8_t address7, I2cTarget* target) { targets_[address7] = target; }
    void detach(uint8_t address7) { targets_.erase(address7); }
    uint64_t bit_ns() const; // one SCL period from TIMINGR
    // Fault hook: the bus is held busy (a stuck SDA line).
    bool bus_stuck = false;

private:
    void start_transfer();
    void next_byte();
    void end_of_count();
    void stop();
    I2cTarget* target() const;

    std::function<uint64_t()> kernel_clock_hz_;
    std::map<uint8_t, I2cTarget*> targets_;
    uint32_t cr1_ = 0, cr2_ = 0, oar1_ = 0, oar2_ = 0, timingr_ = 0, timeoutr_ = 0;
    uint32_t isr_flags_ = 0; // NACKF, STOPF, TC, TCR, BERR, ARLO
    bool busy_ = false;
    bool reading_ = false;
    bool txdr_full_ = true; // TXE clear means data waiting
    uint8_t txdr_ = 0;
    bool rxne_ = false;
    uint8_t rxdr_ = 0;
    uint32_t remaining_ = 0;
    bool waiting_data_ = false; // TXIS raised, waiting for a TXDR write
    uint8_t address_ = 0;
    uint64_t generation_ = 0;
};

} // namespace sim
