/*
 * Models the backup-domain peripherals. The RTC calendar is kept as a seconds count plus a
 * virtual-time base and is converted to BCD TR/DR only when read. TAMP holds the backup registers
 * and raises internal tamper events; backup SRAM is a plain byte array. Every write is dropped
 * unless PWR reports the backup domain writable. The RTC additionally needs its two-key WPR
 * unlock. The calendar is set through ICSR.INIT: entering init freezes the count and copies it
 * into shadow TR/DR, writes land in the shadows, and leaving init converts them back to seconds
 * and delays RSF.
 */
#include "backup_model.h"

#include "../core/sim_core.h"
#include "clock_model.h"
#include "regs/rtc.h"

namespace sim {

namespace {
constexpr uint32_t kTr = 0x00, kDr = 0x04, kSsr = 0x08, kIcsr = 0x0C, kPrer = 0x10, kWpr = 0x24;
constexpr uint32_t kTampBkp = 0x100;
// The calendar is copied into the shadow registers every two RTCCLK periods (32.768 kHz).
constexpr uint64_t kShadowSyncNs = 2 * 30'518;
constexpr uint32_t kTampCr1 = 0x00, kTampCr3 = 0x08, kTampIer = 0x2C, kTampSr = 0x30, kTampMisr = 0x34,
                   kTampScr = 0x3C;
constexpr uint32_t kInternalTamperShift = 16; // ITAMPnE, ITAMPnIE, ITAMPnF: bit 16 + n - 1

// bcd(59) = 0x59 and unbcd(0x59) = 59. bcd expects v below 100.
uint32_t bcd(unsigned v) { return ((v / 10) << 4) | (v % 10); }
unsigned unbcd(uint32_t v) { return ((v >> 4) & 0xF) * 10 + (v & 0xF); }

// Counts days from 1970-01-01 in the Gregorian calendar. March starts the year here, so February's
// leap day falls last. Example: (1970, 1, 1) gives 0 and (2000, 1, 1) gives 10957.
int64_t days_from_civil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of days_from_civil: day 10957 gives 2000-01-01.
void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yoe) + int(era * 400) + (m <= 2);
}

// Equals 10957, the distance between the 1970-based day count and the RTC's 2000 base.
const int64_t kEpochDays = days_from_civil(2000, 1, 1);
} // namespace

// Example: 2000-01-02 01:00:01 gives 1 × 86400 + 3600 + 1 = 90001.
int64_t RtcModel::to_seconds(int year, int month, int day, int hour, int minute, int second) {
    return (days_from_civil(year, unsigned(month), unsigned(day)) - kEpochDays) * 86400 + hour * 3600 + minute * 60 +
           second;
}

// PRER resets to dividers 127 and 255, so (127+1) × (255+1) = 32768 divides 32.768 kHz down to 1
// Hz. The time base restarts at the current virtual time.
void RtcModel::backup_reset() {
    for(auto& r : regs_) r = 0;
    regs_[kPrer / 4] = (127u << 16) | 255u;
    regs_[kIcsr / 4] = 0x7;
    wpr_stage_ = 0;
    init_mode_ = false;
    base_seconds_ = 0;
    base_ns_ = now_ns();
    rsf_at_ns_ = 0;
}

int64_t RtcModel::seconds() const {
    // The count is frozen in init mode or while the RTC clock is stopped. Otherwise whole elapsed
    // seconds are added and fractions are dropped.
    if(init_mode_ || !rcc_.rtc_clock_running()) return base_seconds_;
    return base_seconds_ + int64_t((now_ns() - base_ns_) / 1'000'000'000ull);
}

// base_ns_ moves to now, so the new value starts a fresh second.
void RtcModel::set_seconds(int64_t seconds) {
    base_seconds_ = seconds;
    base_ns_ = now_ns();
}

bool RtcModel::writable() const {
    return pwr_.backup_writable() && wpr_stage_ == 2;
}

uint32_t RtcModel::read(uint32_t offset, unsigned) {
    // In the window after leaving init, TR and DR return the values captured on entry to init.
    if((offset == kTr || offset == kDr) && now_ns() < rsf_at_ns_) {
        // [RTC-1] the shadow registers still hold the calendar from before the last initialisation
        return offset == kTr ? stale_tr_ : stale_dr_;
    }
    if(offset == kTr || offset == kDr) {
        int64_t s = seconds();
        // Example: s = 90001 gives day 10958 and rem 3601, so TR reads 0x010001 and DR has year
        // 00, month 01, day 02.
        int64_t days = s / 86400 + kEpochDays;
        int64_t rem = s % 86400;
        int y;
        unsigned m, d;
        civil_from_days(days, y, m, d);
        // Day 0 gives (0+3)%7+1 = 4 (Thursday). 2000-01-01 (day 10957) gives 6, Saturday.
        unsigned weekday = unsigned((days + 3) % 7) + 1; // 1970-01-01 was a Thursday; Monday is 1
        if(offset == kTr) return (bcd(unsigned(rem / 3600)) << 16) | (bcd(unsigned(rem / 60 % 60)) << 8) | bcd(unsigned(rem % 60));
        // Only the last two digits of the year are kept.
        return (bcd(unsigned(y % 100)) << 16) | (weekday << 13) | (bcd(m) << 8) | bcd(d);
    }
    // SSR counts down from 255 once per second. 3,906,250 ns is 1/256 s, and using base_ns_ keeps
    // it in phase with seconds().
    if(offset == kSsr) return 255 - uint32_t((now_ns() - base_ns_) / 3'906'250ull % 256);
    if(offset == kIcsr) {
        // RSF is derived on each read from rsf_at_ns_, never stored. INITS is set whenever the
        // count is non-zero, so a calendar set to exactly 2000-01-01 00:00:00 reads as not
        // initialised.
        uint32_t v = regs_[kIcsr / 4] & ~RTC_ICSR_RSF;
        if(!init_mode_ && now_ns() >= rsf_at_ns_) v |= RTC_ICSR_RSF; // [RTC-1]
        if(init_mode_) v |= RTC_ICSR_INIT | RTC_ICSR_INITF;
        if(base_seconds_ != 0) v |= RTC_ICSR_INITS;
        return v;
    }
    // Other offsets below 0x60 read their stored word; anything beyond reads 0.
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void RtcModel::write(uint32_t offset, uint32_t value, unsigned) {
    if(offset == kWpr) {
        // While the backup domain is write-protected, WPR writes are ignored and the unlock stage
        // stays as it was.
        if(!pwr_.backup_writable()) return;
        // KEY1 then KEY2 unlocks. Any other value resets to stage 0, and so does any WPR write
        // once unlocked, which relocks.
        if(wpr_stage_ == 0 && (value & 0xFF) == RTC_WPR_KEY1) wpr_stage_ = 1;
        else if(wpr_stage_ == 1 && (value & 0xFF) == RTC_WPR_KEY2) wpr_stage_ = 2;
        else wpr_stage_ = 0;
        return;
    }
    if(!writable() || offset >= sizeof(regs_)) return;
    switch(offset) {
    case kIcsr: {
        bool init = value & RTC_ICSR_INIT;
        // The stale TR/DR and the frozen count are taken while init_mode_ is still false, so they
        // come from the running clock. Setting init_mode_ first would freeze the old base_seconds_
        // instead. The shadows start as the current calendar, so writing only TR keeps the date.
        if(init && !init_mode_) {
            stale_tr_ = read(kTr, 4);
            stale_dr_ = read(kDr, 4);
            base_seconds_ = seconds();
            init_mode_ = true;
            tr_shadow_ = read(kTr, 4);
            dr_shadow_ = read(kDr, 4);
        } else if(!init && init_mode_) {
            init_mode_ = false;
            // The shadow BCD fields are decoded through masks. A month outside 1..12 becomes 1 and
            // day 0 becomes 1. A day past the month's end carries into the next month through the
            // day arithmetic.
            int year = 2000 + int(unbcd((dr_shadow_ >> 16) & 0xFF));
            int month = int(unbcd((dr_shadow_ >> 8) & 0x1F));
            int day = int(unbcd(dr_shadow_ & 0x3F));
            int hour = int(unbcd((tr_shadow_ >> 16) & 0x3F)), minute = int(unbcd((tr_shadow_ >> 8) & 0x7F));
            int second = int(unbcd(tr_shadow_ & 0x7F));
            if(month < 1 || month > 12) month = 1;
            if(day < 1) day = 1;
            set_seconds(to_seconds(year, month, day, hour, minute, second));
            // RSF and fresh TR/DR return only after one shadow copy time.
            rsf_at_ns_ = now_ns() + kShadowSyncNs;
        } else if(!init && !(value & RTC_ICSR_RSF) && now_ns() >= rsf_at_ns_) {
            // RSF is cleared by writing it as 0 outside init, after a sync has happened.
            rsf_at_ns_ = now_ns() + kShadowSyncNs; // cleared by software: set again at the next copy
        }
        return;
    }
    case kTr:
        // Outside init, TR writes are ignored.
        if(init_mode_) tr_shadow_ = value;
        return;
    case kDr:
        if(init_mode_) dr_shadow_ = value;
        return;
    // Remaining registers, PRER included, store the raw value.
    default: regs_[offset / 4] = value; return;
    }
}

void TampModel::backup_reset() {
    for(auto& r : regs_) r = 0;
    for(auto& r : bkp_) r = 0;
}

uint32_t TampModel::read(uint32_t offset, unsigned) {
    // The 32 backup registers sit at 0x100..0x17F. The low two offset bits are ignored.
    if(offset >= kTampBkp && offset < kTampBkp + 128) return bkp_[(offset - kTampBkp) / 4];
    // MISR is not stored: it is SR masked by IER at the time of the read.
    if(offset == kTampMisr) return regs_[kTampSr / 4] & regs_[kTampIer / 4];
    return offset < sizeof(regs_) ? regs_[offset / 4] : 0;
}

void TampModel::write(uint32_t offset, uint32_t value, unsigned) {
    // The backup registers and SCR are gated here too.
    if(!pwr_.backup_writable()) return; // [TAMP-3]
    if(offset >= kTampBkp && offset < kTampBkp + 128) {
        bkp_[(offset - kTampBkp) / 4] = value;
        return;
    }
    if(offset == kTampSr || offset == kTampMisr) return; // read-only
    if(offset == kTampScr) {
        // Write-1-to-clear: writing 0x10000 clears only SR bit 16.
        regs_[kTampSr / 4] &= ~value;
        return;
    }
    if(offset < sizeof(regs_)) regs_[offset / 4] = value;
}

// [TAMP-1] an internal tamper is detected only while enabled, and interrupts only while its interrupt
// is enabled; [TAMP-2] unless its no-erase bit is set, the event erases the device secrets.
void TampModel::internal_tamper(unsigned n) {
    // n outside 1..15 is ignored. For n = 3, bit 18 serves as the enable in CR1, the flag in SR
    // and the interrupt enable in IER, while the no-erase bit in CR3 is bit 2.
    if(n < 1 || n > 15) return;
    const uint32_t bit = 1u << (kInternalTamperShift + n - 1);
    if(!(regs_[kTampCr1 / 4] & bit)) return;
    regs_[kTampSr / 4] |= bit;
    if(!(regs_[kTampCr3 / 4] & (1u << (n - 1)))) {
        // The erase runs even when the interrupt is disabled, and before the IRQ is pended.
        for(auto& r : bkp_) r = 0;
        if(on_secrets_erased) on_secrets_erased();
    }
    if(regs_[kTampIer / 4] & bit) nvic_set_pending(kTampIrq);
}

uint32_t BackupSramModel::read(uint32_t offset, unsigned width) {
    uint32_t v = 0;
    // Assembles bytes little-endian. Bytes past the end of the array read 0, so a 4-byte read at
    // offset 2046 returns only two bytes. Reads are not gated by backup_writable.
    for(unsigned i = 0; i < width && offset + i < mem_.size(); i++) v |= uint32_t(mem_[offset + i]) << (8 * i);
    return v;
}

void BackupSramModel::write(uint32_t offset, uint32_t value, unsigned width) {
    if(!pwr_.backup_writable()) return;
    // Bytes past the end of the array are dropped one by one.
    for(unsigned i = 0; i < width && offset + i < mem_.size(); i++) mem_[offset + i] = uint8_t(value >> (8 * i));
}

} // namespace sim
