/*
 * Models a grey-scale display controller driven by command and data bytes. write() sends command
 * bytes to command_byte(), which buffers a command until all its parameters arrive and then runs
 * execute(), and data bytes into RAM at a cursor that wraps inside the column and row window.
 * levels() maps RAM onto the glass through the multiplex ratio, start line, offset, remap,
 * entire-on and inverse settings; grey_image() passes each 4-bit level through the grey table.
 * changed_ is set by almost every write and cleared by refresh(), which reports a new picture only
 * when it differs from the one last shown.
 */
#include "ssd1320_model.h"

namespace sim {

namespace {

// Parameter bytes that follow each command byte; commands not listed take none.
size_t parameter_count(uint8_t command) {
    // Parameter counts per command byte; command_byte() uses them to know when a command is
    // complete.
    switch(command) {
    case 0x20: case 0x81: case 0xA2: case 0xA8: case 0xAD: case 0xBC: case 0xD3: case 0xD5: case 0xD9:
    case 0xDA: case 0xDB: case 0xFD: case 0x25:
        return 1;
    case 0x21: case 0x22: return 2;
    case 0xD8: return 3;
    case 0xBE: return 15;
    default: return 0;
    }
}

bool known_without_parameters(uint8_t command) {
    switch(command) {
    case 0xA0: case 0xA1: case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAE: case 0xAF: case 0xBF:
    case 0xC0: case 0xC8:
        return true;
    default: return false;
    }
}

// refresh_period_ns() scales this by divide / 3: the reset clock setting 0x22 gives divide 3 and
// this period, while 0x20 gives 2,777,777 ns.
constexpr uint64_t kRefreshNsAtDivider3 = 8'333'333; // 120 Hz

} // namespace

void Ssd1320Model::reset() {
    ram_.fill(0);
    cmd_.clear();
    cmd_expected_ = 0;
    // supply_on_ is not touched here, so a reset keeps the supply state.
    display_on_ = entire_on_ = inverse_ = segment_remap_ = com_remap_ = locked_ = vertical_mode_ = false;
    contrast_ = 0x7F;
    mux_ = 159;
    start_line_ = offset_ = 0;
    clock_div_ = 0x22;
    hw_config_ = 0x12;
    col_start_ = 0;
    col_end_ = kRamColumnBytes - 1;
    row_start_ = 0;
    row_end_ = kRamRows - 1;
    col_ = row_ = 0;
    linear_grey_table();
    // Forces the next refresh() to rebuild the picture.
    changed_ = true;
}

void Ssd1320Model::linear_grey_table() {
    // Spreads the 16 levels over 0 to 63: level 1 gives 4, level 8 gives 33, level 15 gives 63.
    for(unsigned i = 0; i < 16; i++) gs_[i] = uint8_t(i * 63 / 15);
}

void Ssd1320Model::set_supply(bool on) {
    // Only a real change of supply marks the picture for rebuilding.
    if(on != supply_on_) changed_ = true;
    supply_on_ = on;
}

void Ssd1320Model::write(bool data, uint8_t byte) {
    if(data) {
        data_byte(byte);
    } else {
        command_byte(byte);
    }
}

void Ssd1320Model::command_byte(uint8_t byte) {
    cmd_.push_back(byte);
    // The first byte fixes the command's total length; a command with no parameters runs at once.
    if(cmd_.size() == 1) cmd_expected_ = 1 + parameter_count(byte);
    if(cmd_.size() < cmd_expected_) return;
    execute();
    cmd_.clear();
}

void Ssd1320Model::execute() {
    const uint8_t c = cmd_[0];
    commands_++;
    // A locked command is still counted and its bytes are discarded, but it does not mark the
    // picture changed.
    if(locked_ && c != 0xFD) return; // a locked controller ignores everything but the unlock
    changed_ = true;
    const auto p = [this](size_t i) { return cmd_[1 + i]; };
    switch(c) {
    // Only mode value 1 selects vertical addressing; 0, 2 and 3 all give horizontal.
    case 0x20: vertical_mode_ = (p(0) & 3) == 1; break;
    case 0x21:
        // Window bounds are reduced modulo the RAM size, and the cursor jumps to the window start.
        col_start_ = p(0) % kRamColumnBytes;
        col_end_ = p(1) % kRamColumnBytes;
        col_ = col_start_;
        break;
    case 0x22:
        row_start_ = p(0) % kRamRows;
        row_end_ = p(1) % kRamRows;
        row_ = row_start_;
        break;
    case 0x81: contrast_ = p(0); break;
    case 0xA0: segment_remap_ = false; break;
    case 0xA1: segment_remap_ = true; break;
    case 0xA2: start_line_ = p(0) % kRamRows; break;
    case 0xA4: entire_on_ = false; break;
    case 0xA5: entire_on_ = true; break;
    case 0xA6: inverse_ = false; break;
    case 0xA7: inverse_ = true; break;
    case 0xA8:
        // Ratios from 15 to kComs - 1 are accepted; anything else leaves the old ratio.
        if(p(0) >= 15 && p(0) < kComs) mux_ = p(0); // out-of-range ratios are refused by the chip
        break;
    case 0xAE: display_on_ = false; break;
    case 0xAF: display_on_ = true; break;
    case 0xBE:
        // Level 0 is always black; the 15 parameters are kept to 6 bits each.
        gs_[0] = 0;
        for(unsigned i = 0; i < 15; i++) gs_[i + 1] = p(i) & 0x3F;
        break;
    case 0xBF: linear_grey_table(); break;
    case 0xC0: com_remap_ = false; break;
    case 0xC8: com_remap_ = true; break;
    case 0xD3: offset_ = p(0) % kComs; break;
    case 0xD5: clock_div_ = p(0); break;
    case 0xDA: hw_config_ = p(0); break;
    case 0xFD:
        // 0x16 locks and 0x12 unlocks; any other value leaves the lock as it was.
        if(p(0) == 0x16) locked_ = true;
        if(p(0) == 0x12) locked_ = false;
        break;
    // Analogue settings are accepted with their parameters and have no effect on the picture.
    case 0x25: case 0xAD: case 0xBC: case 0xD8: case 0xD9: case 0xDB: break; // analogue settings
    default:
        // Any command byte not handled above is counted as unknown.
        if(!known_without_parameters(c)) unknown_commands_++;
        break;
    }
}

void Ssd1320Model::data_byte(uint8_t byte) {
    data_bytes_++;
    // The partly received command is dropped, so its parameters never reach execute().
    if(!cmd_.empty()) { // data in the middle of a command: the chip drops the half-sent command
        cmd_.clear();
    }
    ram_[row_ * kRamColumnBytes + col_] = byte;
    changed_ = true;
    // Moves one cursor coordinate and wraps it to the start at the window end, returning true on a
    // wrap so the other coordinate steps. For example, with a column window of 0 to 1 and rows 0
    // to 1 in horizontal mode, writes go to (r0,c0), (r0,c1), (r1,c0), (r1,c1), then back to
    // (r0,c0).
    const auto advance = [](uint8_t& v, uint8_t start, uint8_t end) {
        if(v == end) {
            v = start;
            return true;
        }
        v++;
        return false;
    };
    if(vertical_mode_) {
        if(advance(row_, row_start_, row_end_)) advance(col_, col_start_, col_end_);
    } else {
        if(advance(col_, col_start_, col_end_)) advance(row_, row_start_, row_end_);
    }
}

std::vector<uint8_t> Ssd1320Model::levels() const {
    std::vector<uint8_t> out(kWidth * kHeight, 0);
    // Without supply or with the display off every level is 0, which grey_image() turns into
    // black.
    if(!supply_on_ || !display_on_) return out;
    const unsigned rows = unsigned(mux_) + 1;
    for(unsigned step = 0; step < rows; step++) {
        // Each of the mux + 1 scan steps reads RAM row start_line + step; the step, reversed when
        // COM remap is on, is moved by the offset to a COM, and only COMs that fall on the glass
        // are drawn.
        const unsigned scan = com_remap_ ? rows - 1 - step : step;
        const unsigned com = (scan + kComs - offset_) % kComs;
        if(com < kFirstGlassCom || com >= kFirstGlassCom + kHeight) continue;
        const unsigned glass_row = com - kFirstGlassCom;
        const unsigned ram_row = (start_line_ + step) % kRamRows;
        for(unsigned x = 0; x < kWidth; x++) {
            // Without segment remap, screen column x reads pixel kWidth - 1 - x; with it, pixel x.
            // Each RAM byte holds two pixels, the even one in the low nibble.
            const unsigned seg = kWidth - 1 - x;
            const unsigned pixel = segment_remap_ ? kWidth - 1 - seg : seg;
            const uint8_t byte = ram_[ram_row * kRamColumnBytes + pixel / 2];
            uint8_t level = (pixel & 1) ? byte >> 4 : byte & 0x0F;
            if(entire_on_) level = 15;
            // Inverse is applied after entire-on, so both together give level 0.
            if(inverse_) level = 15 - level;
            out[glass_row * kWidth + x] = level;
        }
    }
    return out;
}

std::vector<uint8_t> Ssd1320Model::grey_image() const {
    std::vector<uint8_t> out = levels();
    for(uint8_t& v : out) {
        const unsigned g = gs_[v] & 0x3F;
        // Rescales the 6-bit table value to 8 bits: with the linear table, level 15 gives 63 and
        // then 255, level 8 gives 33 and then 133.
        v = uint8_t(g * 255 / 63);
    }
    return out;
}

void Ssd1320Model::refresh() {
    if(!changed_) return;
    // The flag is cleared before comparing, so an unchanged picture costs one comparison and no
    // report.
    changed_ = false;
    std::vector<uint8_t> grey = grey_image();
    if(grey == shown_) return;
    shown_ = std::move(grey);
    if(on_new_image) on_new_image(shown_);
}

uint64_t Ssd1320Model::refresh_period_ns() const {
    // Low nibble of the clock setting, plus one.
    const unsigned divide = (clock_div_ & 0x0F) + 1;
    return kRefreshNsAtDivider3 * divide / 3;
}

} // namespace sim
