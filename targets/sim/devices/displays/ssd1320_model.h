#pragma once
// The SSD1320 OLED controller with the device's 160 x 80 glass: commands and display data from its
// SPI input (data/command pin sampled per byte) into the 160 x 160 x 4-bit display memory, and the
// panel image that the configured scan produces. The glass sits on COM40..COM119 and its columns run
// from SEG159 on the left to SEG0 on the right, which is what the device's init table is made for.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

class Ssd1320Model {
public:
    static constexpr unsigned kWidth = 160, kHeight = 80;
    static constexpr unsigned kRamRows = 160, kRamColumnBytes = 80;
    static constexpr unsigned kComs = 160;
    static constexpr unsigned kFirstGlassCom = 40;

    Ssd1320Model() { reset(); }
    // Hardware reset: the controller's reset state (display off, linear grey scale, full window).
    void reset();

    // One byte on the serial input with the data/command pin's level (true: display data).
    void write(bool data, uint8_t byte);
    // The panel supply (VCC); the glass is dark without it.
    void set_supply(bool on);

    // 4-bit level of every glass pixel (row-major, top row first), as the scan lights it now.
    std::vector<uint8_t> levels() const;
    // The same as 8-bit grey through the grey-scale table (GS15 = 0x3F is full white).
    std::vector<uint8_t> grey_image() const;

    // Called once per panel refresh: the frame-sync (FR) pulse. Calls on_new_image when the image on
    // the glass differs from the one shown at the previous refresh.
    void refresh();
    std::function<void(const std::vector<uint8_t>& grey)> on_new_image;

    // Time between refreshes from the clock divider (D5): about 120 Hz at the device's 0x22.
    uint64_t refresh_period_ns() const;

    bool display_on() const { return display_on_; }
    bool supply_on() const { return supply_on_; }
    uint8_t contrast() const { return contrast_; }
    bool command_locked() const { return locked_; }
    uint8_t ram_byte(unsigned row, unsigned column_byte) const { return ram_[row * kRamColumnBytes + column_byte]; }
    const std::array<uint8_t, 16>& grey_table() const { return gs_; }
    uint64_t data_bytes() const { return data_bytes_; }
    uint64_t commands() const { return commands_; }
    uint64_t unknown_commands() const { return unknown_commands_; }

private:
    void command_byte(uint8_t byte);
    void execute();
    void data_byte(uint8_t byte);
    void linear_grey_table();

    std::array<uint8_t, kRamRows * kRamColumnBytes> ram_{};
    std::array<uint8_t, 16> gs_{};
    std::vector<uint8_t> cmd_;
    size_t cmd_expected_ = 0;
    bool supply_on_ = false;
    bool display_on_ = false;
    bool entire_on_ = false;
    bool inverse_ = false;
    bool segment_remap_ = false;
    bool com_remap_ = false;
    bool locked_ = false;
    bool vertical_mode_ = false;
    uint8_t contrast_ = 0x7F;
    uint8_t mux_ = 159;
    uint8_t start_line_ = 0;
    uint8_t offset_ = 0;
    uint8_t clock_div_ = 0x22;
    uint8_t hw_config_ = 0x12;
    uint8_t col_start_ = 0, col_end_ = kRamColumnBytes - 1, row_start_ = 0, row_end_ = kRamRows - 1;
    uint8_t col_ = 0, row_ = 0;
    uint64_t data_bytes_ = 0, commands_ = 0, unknown_commands_ = 0;
    bool changed_ = true;
    std::vector<uint8_t> shown_;
};

} // namespace sim
