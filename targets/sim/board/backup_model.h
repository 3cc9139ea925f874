#pragma once
// The backup domain: RTC calendar, TAMP backup registers and backup SRAM. All of it survives a system
// reset and is lost on a cold start (and the RTC and backup registers on a backup-domain reset).
#include "peripheral.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

class PwrModel;
class RccModel;

class RtcModel : public Peripheral {
public:
    RtcModel(PwrModel& pwr, RccModel& rcc) : pwr_(pwr), rcc_(rcc) { backup_reset(); }
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void power_off() override { backup_reset(); }
    void backup_reset();

    // Calendar seconds since 2000-01-01 00:00:00 as the RTC counts them now.
    int64_t seconds() const;
    void set_seconds(int64_t seconds);
    static int64_t to_seconds(int year, int month, int day, int hour, int minute, int second);

private:
    bool writable() const;
    uint32_t tr_shadow_ = 0, dr_shadow_ = 0x2101; // 2000-01-01, Saturday
    uint32_t stale_tr_ = 0, stale_dr_ = 0;          // what TR/DR read until the shadow registers sync
    uint64_t rsf_at_ns_ = 0;                         // RSF (and fresh TR/DR) from this time on
    uint32_t regs_[0x60 / 4] = {};
    int wpr_stage_ = 0; // 2 = unlocked
    bool init_mode_ = false;
    int64_t base_seconds_ = 0;
    uint64_t base_ns_ = 0;
    PwrModel& pwr_;
    RccModel& rcc_;
};

class TampModel : public Peripheral {
public:
    explicit TampModel(PwrModel& pwr) : pwr_(pwr) {}
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void power_off() override { backup_reset(); }
    void backup_reset();
    uint32_t backup_register(unsigned index) const { return bkp_[index]; }
    // Internal tamper `n` (1..15) detects an event (3: the 32 kHz crystal's clock security).
    void internal_tamper(unsigned n);
    // A tamper event erased the device secrets: the backup SRAM goes with the backup registers.
    std::function<void()> on_secrets_erased;
    static constexpr int kTampIrq = 4;

private:
    uint32_t regs_[0x100 / 4] = {};
    uint32_t bkp_[32] = {};
    PwrModel& pwr_;
};

class BackupSramModel : public Peripheral {
public:
    explicit BackupSramModel(PwrModel& pwr) : pwr_(pwr), mem_(2048, 0) {}
    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void power_off() override { erase(); }
    void erase() { mem_.assign(mem_.size(), 0); }
    std::vector<uint8_t>& contents() { return mem_; }

private:
    PwrModel& pwr_;
    std::vector<uint8_t> mem_;
};

} // namespace sim
