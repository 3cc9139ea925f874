/*
 * Decodes the dual-line bit stream into driver commands and turns the shown frame memory and
 * row-select table into an RGB picture. byte() splits each octo-SPI byte into four clock() calls;
 * clock() shifts data through the nine 16-bit registers and counts how many clocks latch-enable
 * stays high, and on its falling edge, or at end_of_stream(), hands that count to command(). Data
 * latches fill written_ slot by slot, and present() copies it to shown_ once all 384 slots per
 * driver are filled. rgb_image() reads shown_, configuration word 1 of driver 0 and row_select_,
 * and check_image() reports the result only when it changed.
 */
#include "led_chain_model.h"

#include <cmath>

namespace sim {

namespace {
// Each command is identified by its length in clocks of latch-enable high; command() switches on
// these counts.
constexpr unsigned kDataLatch = 1, kVsync = 3, kWriteCfg1 = 4, kWriteCfg2 = 6, kWriteCfg3 = 8, kWriteCfg4 = 10;
constexpr unsigned kReadCfg1 = 5, kReadCfg4 = 11, kWriteCfg5Dbg = 2;
constexpr unsigned kEnOp = 12, kDisOp = 13, kPreactive = 14, kMbist = 15;
// Used in rgb_image() as v = 255 * (level / 65535)^0.35; for example level 4096 gives about 96.6,
// stored as 97.
constexpr float kViewerExponent = 0.35f;

// Column within the panel third for a row-select byte, or -1 when it selects no column.
int selected_column(uint8_t select) {
    // Bit 0 wins over bit 1, which wins over bit 6. For example, 0x12 has bits 1 and 4 set, giving
    // group 1 and within 1, so column 9; 0x20 sets none of bits 0, 1 and 6 and gives -1.
    int group = -1;
    if(select & 0x01) group = 0;
    else if(select & 0x02) group = 1;
    else if(select & 0x40) group = 2;
    if(group < 0) return -1;
    const int within = ((select >> 4) & 1) | (((select >> 3) & 1) << 1) | (((select >> 2) & 1) << 2);
    return group * 8 + within;
}
} // namespace

void LedChainModel::reset() {
    shift_.fill(0);
    for(auto& d : written_) d.fill(0);
    for(auto& d : shown_) d.fill(0);
    for(auto& d : cfg_) d.fill(0);
    // 0x20 selects no column in selected_column(), so nothing lights until set_row_select() stores
    // real bytes.
    row_select_.fill(0x20);
    le_clocks_ = write_index_ = 0;
    preactive_ = outputs_on_ = scanning_ = false;
    vsyncs_ = frames_ = latches_ = unknown_ = 0;
}

void LedChainModel::clock(bool latch_enable, bool data) {
    // The command runs before this clock's bit is shifted in, so it sees the registers as they
    // were after the last latch-enable-high clock.
    if(!latch_enable && le_clocks_) {
        command(le_clocks_);
        le_clocks_ = 0;
    }
    // Bit 15 of each driver moves into bit 0 of the next, so the first bit sent reaches the far
    // end of driver 8 after 144 clocks.
    for(unsigned d = kDrivers - 1; d > 0; d--) shift_[d] = uint16_t(shift_[d] << 1 | shift_[d - 1] >> 15);
    shift_[0] = uint16_t(shift_[0] << 1 | (data ? 1 : 0));
    if(latch_enable) le_clocks_++;
}

void LedChainModel::byte(uint8_t value) {
    // Example: 0xA8 gives pairs (1,0), (1,0), (1,0), (0,0); latch-enable is high for three clocks
    // and the fourth clock runs command(3), a vsync.
    for(int pair = 3; pair >= 0; pair--) clock(value >> (2 * pair + 1) & 1, value >> (2 * pair) & 1);
}

void LedChainModel::end_of_stream() {
    if(le_clocks_) command(le_clocks_);
    le_clocks_ = 0;
}

void LedChainModel::command(unsigned clocks) {
    // The pre-activation flag is consumed by whichever command comes next, so it arms only the
    // command that directly follows it.
    const bool armed = preactive_;
    preactive_ = false;
    switch(clocks) {
    case kDataLatch:
        latches_++;
        // One latch stores all nine registers into the same slot; 24 lines x 16 channels = 384
        // latches make a frame.
        for(unsigned d = 0; d < kDrivers; d++) written_[d][write_index_] = shift_[d];
        if(++write_index_ == kLines * kChannels) present();
        break;
    case kVsync:
        vsyncs_++;
        write_index_ = 0;
        break;
    case kWriteCfg1: case kWriteCfg2: case kWriteCfg3: case kWriteCfg4:
        if(!armed) break; // configuration writes need the pre-activation word just before
        // Counts 4, 6, 8, 10 map to cfg_ indices 1, 2, 3, 4; index 0 is never written.
        for(unsigned d = 0; d < kDrivers; d++) cfg_[d][(clocks - kWriteCfg1) / 2 + 1] = shift_[d];
        break;
    case kEnOp:
        if(armed) outputs_on_ = true;
        break;
    case kDisOp:
        if(armed) outputs_on_ = false;
        break;
    case kPreactive: preactive_ = true; break;
    case kWriteCfg5Dbg: case kMbist: break;
    default:
        // Odd counts 5 to 11 are ignored without counting; anything else not listed adds to
        // unknown_.
        if(clocks >= kReadCfg1 && clocks <= kReadCfg4 && (clocks & 1)) break; // reads: no read-back wire
        unknown_++;
        break;
    }
}

void LedChainModel::present() {
    write_index_ = 0;
    frames_++;
    // The whole frame memory is copied at once, so a partly written frame never shows; written_ is
    // not cleared.
    shown_ = written_;
}

void LedChainModel::set_row_select(unsigned line, uint8_t select) {
    if(line < kLines) row_select_[line] = select;
}

void LedChainModel::set_scanning(bool on) { scanning_ = on; }

std::vector<uint8_t> LedChainModel::rgb_image() const {
    std::vector<uint8_t> out(kWidth * kHeight * 3, 0);
    if(!scanning_ || !outputs_on_) return out;
    // Bits 8 to 12 of driver 0's configuration word 1, plus one: 0x1730 gives 0x17 + 1 = 24 lines.
    const unsigned lines = ((cfg_[0][1] >> 8) & 0x1F) + 1; // scan_line field: lines in a cycle
    for(unsigned line = 0; line < kLines && line < lines; line++) {
        const int column = selected_column(row_select_[(line + kLines - 1) % kLines]);
        if(column < 0) continue;
        for(unsigned third = 0; third < 3; third++) { // 0: left
            const unsigned x = unsigned(column) + 24 * third;
            // Drivers 3t, 3t+1 and 3t+2 give red, green and blue for third t, at x = column + 24t.
            const unsigned first = 3 * third; // the third's red driver; green and blue follow
            for(unsigned k = 0; k < kChannels; k++) {
                const unsigned y = k < 8 ? 15 - k : k - 8;
                uint8_t* px = &out[(y * kWidth + x) * 3];
                for(unsigned colour = 0; colour < 3; colour++) { // red, green, blue
                    const uint16_t level = shown_[first + colour][line * kChannels + k];
                    const float v = 255.0f * std::pow(float(level) / 65535.0f, kViewerExponent);
                    px[colour] = uint8_t(std::lround(v));
                }
            }
        }
    }
    return out;
}

void LedChainModel::check_image() {
    std::vector<uint8_t> image = rgb_image();
    // reported_ starts empty, so the first call always reports, even a dark image.
    if(image == reported_) return;
    reported_ = std::move(image);
    if(on_new_image) on_new_image(reported_);
}

} // namespace sim
