#pragma once
// The BQ25798 charger as the I2C1 bus sees it: its register file with the data sheet's reset values,
// status and flag registers that follow a battery/VBUS scenario over virtual time, the open-drain
// interrupt line, and the ship-FET actions (shutdown, ship mode, system power reset).
#include "i2c_model.h"

#include <array>
#include <cstdint>
#include <functional>

namespace sim {

// What the rest of the board gives the model: the clock and a way to act later.
struct Bq25798Env {
    std::function<uint64_t()> now_ns;
    std::function<void(uint64_t delay_ns, std::function<void()>)> schedule_in;
};

// The world around the chip. Voltages in mV, currents in mA.
struct Bq25798Conditions {
    bool battery_present = true;
    double battery_mv = 3800;
    double load_ma = 300;            // drawn from the battery when no input powers the system
    double capacity_mah = 2000;      // sets how fast the battery voltage moves
    double mv_per_mah = 0.3;         // battery voltage change per mAh moved in or out
    bool vbus_present = false;
    uint32_t vbus_mv = 5000;
    uint8_t vbus_type = 5;           // VBUS_STAT code shown while an input is present
    double die_temp_c = 35.0;
    double ts_pct = 50.0;
    uint8_t fault[2] = {0, 0};       // Fault Status 0 and 1 as the scenario sets them
    double taper_s = 60.0;           // time at the charge voltage before termination
};

enum class Bq25798PowerAction { Shutdown, ShipMode, SystemReset };

class Bq25798Model : public I2cTarget {
public:
    static constexpr uint8_t kAddress7 = 0x6B;

    explicit Bq25798Model(Bq25798Env env, Bq25798Conditions conditions = {});

    // ---- I2C target side (one transaction: address, bytes, stop) ----
    // Address phase; false is a NACK (for instance when the chip has vanished).
    bool i2c_start(bool read) override;
    bool i2c_write(uint8_t byte) override;
    uint8_t i2c_read() override;
    void i2c_stop() override;

    // ---- board wiring ----
    // The INT pin level (true = released high); pulses low for 256 us when an unmasked flag rises.
    std::function<void(bool)> on_int;
    std::function<void(Bq25798PowerAction)> on_power_action;

    // ---- scenario ----
    void set_vbus(bool present, uint32_t mv = 5000);
    void set_battery(bool present, double mv);
    void set_load(double ma) { cond_.load_ma = ma; }
    void set_fault(uint8_t fault0, uint8_t fault1);
    // A vanished charger answers nothing.
    void set_removed(bool removed) { removed_ = removed; }
    // What the chip regulates its input to, as the driver set it (mA).
    uint32_t input_current_limit_ma() const;
    uint32_t charge_current_limit_ma() const;
    uint32_t charge_voltage_limit_mv() const;
    bool charge_enabled() const;
    uint8_t charge_state();
    double battery_mv();
    double battery_current_ma();
    // Direct register view for tests and dumps (no side effects).
    uint8_t peek(uint8_t reg) const { return regs_[reg]; }

private:
    void reset_registers();
    void advance();
    void refresh_status();
    void raise_flags(unsigned flag_reg, uint8_t bits);
    void write_register(uint8_t reg, uint8_t value);
    uint8_t read_register(uint8_t reg);
    void store_adc();
    void power_switch(uint8_t value);
    bool charging_possible() const;

    Bq25798Env env_;
    Bq25798Conditions cond_;
    std::array<uint8_t, 256> regs_{};
    uint64_t last_ns_ = 0;
    double taper_elapsed_s_ = 0;
    bool terminated_ = false;
    double current_ma_ = 0; // positive into the battery
    bool removed_ = false;
    // transaction state
    bool addressed_ = false;
    bool pointer_set_ = false;
    uint8_t pointer_ = 0;
    bool int_low_ = false;
};

} // namespace sim
