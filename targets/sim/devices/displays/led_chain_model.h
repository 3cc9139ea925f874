#pragma once
// The front panel: nine 16-channel LED drivers in one chain (serial data, a latch-enable line whose
// length in clocks is the command, frame memory for 24 scan lines) and the row-scan stage (a shift
// register fed by SPI2 and latched once per scan line) that lights one of 24 columns per third.
//
// Wiring: the driver nearest the controller is number 0. Drivers 8-6 (farthest) are the blue, green
// and red drivers of the right third, 5-3 of the middle third, 2-0 of the left third. Channel k drives
// row 15 - k for k < 8 and row k - 8 above. Scan line n of a third lights the column that the row-select
// byte latched for that line names: bits 0, 1, 6 choose the group of eight, bits 4, 3, 2 (weights 1, 2,
// 4) the column within it; a byte shifted during line n is latched for line n + 1.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

class LedChainModel {
public:
    static constexpr unsigned kDrivers = 9, kChannels = 16, kLines = 24;
    static constexpr unsigned kWidth = 72, kHeight = 16;

    LedChainModel() { reset(); }
    void reset();

    // One data clock: the latch-enable and serial-data levels sampled on its rising edge.
    void clock(bool latch_enable, bool data);
    // One octo-SPI byte in dual-line mode: four clocks, bit pairs (LE, SDI) from the top.
    void byte(uint8_t value);
    // The clock stopped with latch-enable high: it falls, and the command it framed takes effect.
    void end_of_stream();

    // The row-select byte for scan line `line` of every cycle, as latched by the scan stage.
    void set_row_select(unsigned line, uint8_t select);
    // The scan stage off (no grey-scale clock or no row selected): the panel is dark.
    void set_scanning(bool on);
    bool scanning() const { return scanning_; }

    // The image a viewer sees: 72 x 16 pixels, 3 bytes each in red, green, blue order; the grey level
    // (PWM duty) brought back to 8-bit intensity with the inverse of the device's gamma.
    std::vector<uint8_t> rgb_image() const;
    // Calls on_new_image when the image differs from the last one reported.
    void check_image();
    std::function<void(const std::vector<uint8_t>& rgb)> on_new_image;

    uint16_t grey(unsigned driver, unsigned line, unsigned channel) const {
        return shown_[driver][line * kChannels + channel];
    }
    uint16_t config(unsigned driver, unsigned index) const { return cfg_[driver][index]; } // index 1..4
    bool outputs_enabled() const { return outputs_on_; }
    uint32_t vsyncs() const { return vsyncs_; }
    uint32_t frames() const { return frames_; }
    uint32_t latches() const { return latches_; }
    uint32_t unknown_commands() const { return unknown_; }

private:
    void command(unsigned clocks);
    void present();

    std::array<uint16_t, kDrivers> shift_{};
    std::array<std::array<uint16_t, kLines * kChannels>, kDrivers> written_{};
    std::array<std::array<uint16_t, kLines * kChannels>, kDrivers> shown_{};
    std::array<std::array<uint16_t, 5>, kDrivers> cfg_{};
    std::array<uint8_t, kLines> row_select_{};
    unsigned le_clocks_ = 0;
    unsigned write_index_ = 0;
    bool preactive_ = false;
    bool outputs_on_ = false;
    bool scanning_ = false;
    uint32_t vsyncs_ = 0, frames_ = 0, latches_ = 0, unknown_ = 0;
    std::vector<uint8_t> reported_;
};

} // namespace sim
