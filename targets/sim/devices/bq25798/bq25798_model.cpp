/*
 * Models the charger's 256-byte register file over virtual time. Every I2C start, scenario setter
 * and state getter first calls advance(), which integrates the battery under the old conditions
 * and ends in refresh_status(). refresh_status() rewrites the status and fault bytes from the
 * conditions and sets flag bits for what changed; an unmasked new flag pulls INT low and schedules
 * its release. Register writes go through write_register(), which drops read-only registers and
 * handles the reset request, the self-clearing watchdog bit and the power-switch modes. Flag
 * registers clear when read.
 */
#include "bq25798_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr uint8_t kRegChargeVoltageLimit = 0x01;
constexpr uint8_t kRegChargeCurrentLimit = 0x03;
constexpr uint8_t kRegInputCurrentLimit = 0x06;
constexpr uint8_t kRegTerminationControl = 0x09;
constexpr uint8_t kRegChargerControl0 = 0x0F;
constexpr uint8_t kRegChargerControl1 = 0x10;
constexpr uint8_t kRegChargerControl2 = 0x11;
constexpr uint8_t kRegStatus0 = 0x1B;
constexpr uint8_t kRegFault0 = 0x20;
constexpr uint8_t kRegFlag0 = 0x22;
constexpr uint8_t kRegFlagLast = 0x27;
// The mask register for each flag register sits six above it, so flag 0x22 is masked by 0x28.
constexpr uint8_t kMaskOffset = 0x28 - 0x22;
constexpr uint8_t kRegAdcControl = 0x2E;
constexpr uint8_t kRegAdcFirst = 0x31;

// CHG_STAT codes, stored in bits 7:5 of status register 1.
constexpr uint8_t kChgStatNot = 0, kChgStatPre = 2, kChgStatFast = 3, kChgStatTaper = 4, kChgStatTerm = 7;

constexpr uint64_t kIntPulseNs = 256'000;
constexpr uint64_t kShipDelayNs = 10'000'000'000ULL;
constexpr double kPrechargeBelowMv = 3000;
constexpr double kPrechargeMa = 200;
constexpr double kRechargeBelowRegMv = 100;
constexpr double kConverterEfficiency = 0.9;
// advance() integrates in steps no longer than this, so a phase change lands within a second of
// its true time.
constexpr double kStepS = 1.0;

// Reset values of the registers the data sheet gives one for (one cell, PROG unset).
void load_defaults(std::array<uint8_t, 256>& r) {
    r.fill(0);
    r[0x00] = 0x04;               // VSYSMIN 3.5 V
    r[0x01] = 0x01, r[0x02] = 0xA4; // VREG 4.2 V
    r[0x03] = 0x00, r[0x04] = 0x64; // ICHG 1 A
    r[0x05] = 0x24;               // VINDPM 3.6 V
    r[0x06] = 0x01, r[0x07] = 0x2C; // IINDPM 3 A
    r[0x08] = 0xC3;
    r[0x09] = 0x05;
    r[0x0A] = 0x23;
    r[0x0B] = 0x00, r[0x0C] = 0xDC;
    r[0x0D] = 0x4B;
    r[0x0E] = 0x3D;
    r[0x0F] = 0xA2; // EN_AUTO_IBATDIS, EN_CHG, EN_TERM
    r[0x10] = 0x85; // watchdog 40 s
    r[0x11] = 0x40; // AUTO_INDET_EN
    r[0x14] = 0x16;
    r[0x15] = 0xAA;
    r[0x16] = 0xC0;
    r[0x17] = 0x7A;
    r[0x18] = 0x54;
    r[0x2E] = 0x30;
    r[0x48] = 0x19; // part number 3 (BQ25798), revision 1
}

// Status, fault and flag registers (0x19 to 0x27) and the ADC results from 0x31 up ignore bus
// writes.
bool read_only(uint8_t reg) {
    return (reg >= 0x19 && reg <= 0x27) || reg >= kRegAdcFirst;
}

// Big-endian: the high byte goes at reg and the low byte at reg + 1.
void put16(std::array<uint8_t, 256>& r, uint8_t reg, uint16_t value) {
    r[reg] = (uint8_t)(value >> 8);
    r[reg + 1] = (uint8_t)value;
}

} // namespace

// last_ns_ starts at the current clock, so the first advance() integrates only the time since
// construction.
Bq25798Model::Bq25798Model(Bq25798Env env, Bq25798Conditions conditions) : env_(std::move(env)), cond_(conditions) {
    last_ns_ = env_.now_ns ? env_.now_ns() : 0;
    reset_registers();
    refresh_status();
    // Status changes up to power-on are history, not news.
    std::fill(regs_.begin() + kRegFlag0, regs_.begin() + kRegFlagLast + 1, 0);
}

void Bq25798Model::reset_registers() {
    // Saves status through flags, reloads the defaults, then restores only the status and fault
    // bytes, so flags come back cleared.
    std::array<uint8_t, 256> status{};
    std::copy(regs_.begin() + kRegStatus0, regs_.begin() + kRegFlagLast + 1, status.begin() + kRegStatus0);
    load_defaults(regs_);
    // The status registers follow the chip's condition, not its configuration.
    std::copy(status.begin() + kRegStatus0, status.begin() + kRegFault0 + 2, regs_.begin() + kRegStatus0);
}

uint32_t Bq25798Model::input_current_limit_ma() const {
    // A 9-bit field in 10 mA units; the default 0x012C is 300, giving 3000 mA.
    return (((regs_[kRegInputCurrentLimit] << 8) | regs_[kRegInputCurrentLimit + 1]) & 0x1FF) * 10;
}
uint32_t Bq25798Model::charge_current_limit_ma() const {
    return (((regs_[kRegChargeCurrentLimit] << 8) | regs_[kRegChargeCurrentLimit + 1]) & 0x1FF) * 10;
}
uint32_t Bq25798Model::charge_voltage_limit_mv() const {
    // An 11-bit field in 10 mV units; the default 0x01A4 is 420, giving 4200 mV.
    return (((regs_[kRegChargeVoltageLimit] << 8) | regs_[kRegChargeVoltageLimit + 1]) & 0x7FF) * 10;
}
bool Bq25798Model::charge_enabled() const {
    // EN_CHG is bit 5; the default 0xA2 has it set.
    return regs_[kRegChargerControl0] & 0x20;
}

bool Bq25798Model::charging_possible() const {
    return cond_.vbus_present && cond_.battery_present && charge_enabled();
}

uint8_t Bq25798Model::charge_state() {
    advance();
    return (uint8_t)(regs_[kRegStatus0 + 1] >> 5);
}

double Bq25798Model::battery_mv() {
    advance();
    return cond_.battery_mv;
}

double Bq25798Model::battery_current_ma() {
    advance();
    return current_ma_;
}

// Moves the battery along in whole steps so that charge phases change at the right moment.
void Bq25798Model::advance() {
    // Without a clock no time passes, but the do-while still makes one zero-length pass that
    // refreshes the status.
    const uint64_t now = env_.now_ns ? env_.now_ns() : last_ns_;
    double left_s = (double)(now - last_ns_) / 1e9;
    last_ns_ = now;
    do {
        // For example, 2.5 s since the last call runs as steps of 1 s, 1 s and 0.5 s.
        const double dt = std::min(left_s, kStepS);
        left_s -= dt;
        const double vreg = charge_voltage_limit_mv();
        // Charging restarts after termination once the battery falls below VREG minus 100 mV, so
        // below 4100 mV with the default 4200 mV.
        if(charging_possible() && cond_.battery_mv < vreg - kRechargeBelowRegMv) terminated_ = false;
        if(!charging_possible()) {
            taper_elapsed_s_ = 0;
            // On battery alone the load drains it; with VBUS but charging disabled the current is
            // zero.
            current_ma_ = (cond_.battery_present && !cond_.vbus_present) ? -cond_.load_ma : 0;
            if(!cond_.vbus_present) terminated_ = false;
        } else if(terminated_) {
            current_ma_ = 0;
        } else if(cond_.battery_mv < kPrechargeBelowMv) {
            current_ma_ = kPrechargeMa;
        } else {
            // Input power converted at 90 %: 3000 mA at 5000 mV into a 3800 mV battery gives about
            // 3553 mA, so the default 1000 mA charge limit wins.
            const double input_ma = input_current_limit_ma() * cond_.vbus_mv * kConverterEfficiency / cond_.battery_mv;
            current_ma_ = std::min<double>(charge_current_limit_ma(), input_ma);
            if(cond_.battery_mv >= vreg) {
                taper_elapsed_s_ += dt;
                // Current falls linearly with time at VREG: halfway through a 60 s taper it is
                // half the fast-charge value, and at 60 s charging terminates.
                current_ma_ *= std::max(0.0, 1.0 - taper_elapsed_s_ / cond_.taper_s);
                if(taper_elapsed_s_ >= cond_.taper_s) {
                    terminated_ = true;
                    current_ma_ = 0;
                }
            }
        }
        if(cond_.battery_present) {
            // Voltage moves by mAh moved times mv_per_mah, scaled by 2000 / capacity: 1000 mA for
            // 1 s is about 0.278 mAh, so 0.083 mV at the defaults.
            cond_.battery_mv += current_ma_ * dt / 3600.0 * cond_.mv_per_mah * 2000.0 / cond_.capacity_mah;
            // Clamping to VREG while charging keeps the voltage at VREG, so the next step stays in
            // the taper branch.
            if(charging_possible()) cond_.battery_mv = std::min(cond_.battery_mv, std::max(vreg, 0.0));
            cond_.battery_mv = std::max(cond_.battery_mv, 0.0);
        }
        refresh_status();
    } while(left_s > 0);
}

void Bq25798Model::refresh_status() {
    uint8_t chg_stat = kChgStatNot;
    if(charging_possible()) {
        if(terminated_) chg_stat = kChgStatTerm;
        else if(cond_.battery_mv < kPrechargeBelowMv) chg_stat = kChgStatPre;
        else if(cond_.battery_mv >= charge_voltage_limit_mv()) chg_stat = kChgStatTaper;
        else chg_stat = kChgStatFast;
    }
    const uint8_t vbus_stat = cond_.vbus_present ? cond_.vbus_type : 0;
    // Status 0 shows VBUS present and power good together; status 1 packs CHG_STAT and VBUS_STAT;
    // status 2 shows the battery.
    const uint8_t s0 = cond_.vbus_present ? 0x09 : 0x00; // VBUS present, power good
    const uint8_t s1 = (uint8_t)(chg_stat << 5 | (vbus_stat & 0xF) << 1);
    const uint8_t s2 = cond_.battery_present ? 0x01 : 0x00;

    const uint8_t old0 = regs_[kRegStatus0], old1 = regs_[kRegStatus0 + 1], old2 = regs_[kRegStatus0 + 2];
    regs_[kRegStatus0] = s0;
    regs_[kRegStatus0 + 1] = s1;
    regs_[kRegStatus0 + 2] = s2;
    regs_[kRegFault0] = cond_.fault[0];
    regs_[kRegFault0 + 1] = cond_.fault[1];

    // Only changes since the previous refresh raise flags, so a refresh with unchanged conditions
    // raises none.
    raise_flags(0, (uint8_t)((old0 ^ s0) & 0x09));
    uint8_t flag1 = 0;
    if((old1 ^ s1) & 0xE0) flag1 |= 0x80; // CHRG_FLAG
    if((old1 ^ s1) & 0x1E) flag1 |= 0x10; // VBUS_FLAG
    if((old2 ^ s2) & 0x01) flag1 |= 0x02; // VBAT_PRESENT_FLAG
    raise_flags(1, flag1);
}

void Bq25798Model::raise_flags(unsigned flag_index, uint8_t bits) {
    if(!bits) return;
    const uint8_t reg = (uint8_t)(kRegFlag0 + flag_index);
    regs_[reg] |= bits;
    // INT falls only for a new bit its mask leaves open, when a listener exists and the line is
    // not already low; the scheduled callback is what releases it.
    if(!(bits & ~regs_[reg + kMaskOffset]) || !on_int || int_low_) return;
    int_low_ = true;
    on_int(false);
    if(env_.schedule_in) {
        env_.schedule_in(kIntPulseNs, [this] {
            int_low_ = false;
            on_int(true);
        });
    }
}

void Bq25798Model::store_adc() {
    // Bit 7 of ADC control runs the ADC.
    if(!(regs_[kRegAdcControl] & 0x80)) return; // a stopped ADC keeps its last results
    const double vbat = cond_.battery_present ? cond_.battery_mv : 0;
    const double vbus = cond_.vbus_present ? cond_.vbus_mv : 0;
    double ibus = 0;
    if(cond_.vbus_present && vbus > 0) {
        // Input current is estimated from output power, with the system held at 3500 mV or more,
        // and capped at the input limit.
        const double out_mw = (std::max(current_ma_, 0.0) + cond_.load_ma) * std::max(vbat, 3500.0);
        ibus = std::min<double>(out_mw / kConverterEfficiency / vbus, input_current_limit_ma());
    }
    put16(regs_, 0x31, (uint16_t)std::lround(ibus));
    // Battery current is signed, so discharge is stored as a two's-complement word.
    put16(regs_, 0x33, (uint16_t)(int16_t)std::lround(current_ma_));
    put16(regs_, 0x35, (uint16_t)std::lround(vbus));
    put16(regs_, 0x37, (uint16_t)std::lround(vbus)); // VAC1 is the USB-C input
    put16(regs_, 0x39, 0);
    put16(regs_, 0x3B, (uint16_t)std::lround(vbat));
    put16(regs_, 0x3D, (uint16_t)std::lround(cond_.vbus_present ? std::max(vbat, 3700.0) : vbat));
    put16(regs_, 0x3F, (uint16_t)std::lround(cond_.ts_pct / 0.0976563));
    // Die temperature is stored in half-degree units, signed.
    put16(regs_, 0x41, (uint16_t)(int16_t)std::lround(cond_.die_temp_c * 2));
}

void Bq25798Model::power_switch(uint8_t value) {
    // Bits 2:1 select the action and zero means none; bit 0 selects running at once instead of
    // after 10 s.
    const uint8_t mode = (value >> 1) & 0x3;
    if(mode == 0) return;
    const uint64_t delay = (value & 0x01) ? 0 : kShipDelayNs;
    auto act = [this, mode] {
        // The mode bits are cleared before the listener hears of the reset.
        if(mode == 3) regs_[kRegChargerControl2] &= (uint8_t)~0x06; // a power reset ends back at idle
        if(on_power_action) {
            on_power_action(mode == 1   ? Bq25798PowerAction::Shutdown
                            : mode == 2 ? Bq25798PowerAction::ShipMode
                                        : Bq25798PowerAction::SystemReset);
        }
    };
    // The action never runs inside the transfer that asked for it.
    if(env_.schedule_in) env_.schedule_in(delay, act);
    else act();
}

void Bq25798Model::write_register(uint8_t reg, uint8_t value) {
    if(read_only(reg)) return;
    // Bit 6 of this register requests a register reset; the byte itself is not stored.
    if(reg == kRegTerminationControl && (value & 0x40)) {
        reset_registers();
        return;
    }
    if(reg == kRegChargerControl1) value &= (uint8_t)~0x08; // WD_RST clears itself
    regs_[reg] = value;
    if(reg == kRegChargerControl2) power_switch(value);
    // Control writes such as EN_CHG or VREG can change the charge state, so status and flags are
    // recomputed at once.
    refresh_status();
}

uint8_t Bq25798Model::read_register(uint8_t reg) {
    const uint8_t value = regs_[reg];
    // Flags clear on read; the byte returned still holds them.
    if(reg >= kRegFlag0 && reg <= kRegFlagLast) regs_[reg] = 0;
    return value;
}

bool Bq25798Model::i2c_start(bool read) {
    if(removed_) return false;
    // Time and ADC results are brought up to date once per transaction, so all bytes read in it
    // come from one moment.
    advance();
    store_adc();
    // A write transaction's first byte is the register pointer; a read start keeps the pointer, so
    // write-pointer-then-read works.
    if(!read) pointer_set_ = false;
    addressed_ = true;
    return true;
}

bool Bq25798Model::i2c_write(uint8_t byte) {
    if(!addressed_) return false;
    if(!pointer_set_) {
        pointer_ = byte;
        pointer_set_ = true;
    } else {
        // The pointer auto-increments across bytes and wraps from 0xFF to 0x00 as a uint8_t.
        write_register(pointer_++, byte);
    }
    return true;
}

uint8_t Bq25798Model::i2c_read() {
    // Reads outside an addressed transaction return 0xFF.
    if(!addressed_) return 0xFF;
    return read_register(pointer_++);
}

void Bq25798Model::i2c_stop() {
    addressed_ = false;
}

void Bq25798Model::set_vbus(bool present, uint32_t mv) {
    // Time elapsed so far is integrated under the old conditions before the new ones take effect.
    advance();
    cond_.vbus_present = present;
    cond_.vbus_mv = mv;
    refresh_status();
}

void Bq25798Model::set_battery(bool present, double mv) {
    advance();
    cond_.battery_present = present;
    cond_.battery_mv = mv;
    refresh_status();
}

void Bq25798Model::set_fault(uint8_t fault0, uint8_t fault1) {
    advance();
    cond_.fault[0] = fault0;
    cond_.fault[1] = fault1;
    refresh_status();
}

} // namespace sim
