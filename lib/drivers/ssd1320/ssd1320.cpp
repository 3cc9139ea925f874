/*
 * Drives an OLED controller through the ssd1320_bus functions. Commands go out with data mode off
 * and pixel bytes with it on, each group of transfers between acquire and release. ssd1320_init
 * raises the pins, plays the command table through ssd1320_send_table, zeroes display memory,
 * turns the supply on and only then sends display-on. ssd1320_draw writes a whole frame into a
 * fixed column and page window.
 */
#include "ssd1320.h"

#include "ssd1320_bus.h"

#include "tavo/core/check.h"

#include <string.h>

// Each entry is a count n followed by n+1 command bytes: the opcode and n parameters. For example,
// 0x01, ContrastControl, 0x27 sends two bytes. The grayscale entry, with count 0x0F, carries 16
// bytes. The table ends with the END marker as its 66th byte.
const uint8_t display_init_table_ssd1320[66] = {
    0x00, Cmd1320_DisplayOff,
    0x01, Cmd1320_DisplayClockDiv, 0x22,
    0x01, Cmd1320_MultiplexRatio, 0x4F,
    0x01, Cmd1320_DisplayOffset, 0x78,
    0x01, Cmd1320_DisplayStartLine, 0x00,
    0x00, Cmd1320_SegmentRemap1,
    0x00, Cmd1320_ComOutputScanDirNormal,
    0x01, Cmd1320_SegPinsHardwareConfig, 0x32,
    0x01, Cmd1320_ContrastControl, 0x27,
    0x01, Cmd1320_PrechargeVoltage, 0x10,
    0x01, Cmd1320_PhaseLength, 0x42,
    0x01, Cmd1320_VCOMHDeselectLevel, 0x30,
    0x01, Cmd1320_IREFSelect, 0x10,
    0x03, Cmd1320_DisplayEnhancement, 0xD5, 0xF0, 0x21,
    0x0F, Cmd1320_GrayScaleTable, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31,
    0x38, 0x3F,
    0x01, Cmd1320_MemoryMode, 0x00,
    0x00, Cmd1320_DisplayModeNormal,
    0x00, Cmd1320_DisplayModeAllOff,
    SSD1320_TABLE_END,
};

namespace {

// The largest entry a table may carry, opcode included. This is the size of the grayscale entry.
constexpr size_t kMaxCommandBytes = 16;
constexpr size_t kClearChunk = 32;

// Columns 0-79 (two pixels a column byte), rows 0-159 of which the 80 panel rows are written.
const uint8_t kAddressWindow[6] = {Cmd1320_ColumnAddress, 0x00, 0x4F, Cmd1320_PageAddress, 0x00, 0x9F};

void send_command(const uint8_t* bytes, size_t size) {
    ssd1320_bus_set_data_mode(false);
    ssd1320_bus_acquire();
    ssd1320_bus_tx(bytes, size);
    ssd1320_bus_release();
}

void clear_memory() {
    static const uint8_t zeros[kClearChunk] = {};
    ssd1320_bus_acquire();
    ssd1320_bus_set_data_mode(false);
    ssd1320_bus_tx(kAddressWindow, sizeof(kAddressWindow));
    ssd1320_bus_set_data_mode(true);
    // Only whole chunks are sent, so the byte count is SSD1320_FRAME_SIZE rounded up to a multiple
    // of 32.
    for(size_t sent = 0; sent < SSD1320_FRAME_SIZE; sent += kClearChunk) ssd1320_bus_tx(zeros, kClearChunk);
    ssd1320_bus_release();
}

} // namespace

void ssd1320_send_table(const uint8_t* table, size_t size) {
    tavo_check(table);
    size_t offset = 0;
    for(;;) {
        // Checked on every pass, so a table without an END marker fails here instead of reading
        // past its end.
        tavo_check(offset < size);
        const uint8_t entry = table[offset];
        if(entry == SSD1320_TABLE_END) return;
        if(entry == SSD1320_TABLE_DELAY) {
            tavo_check(offset + 1 < size);
            ssd1320_bus_delay_ms(table[offset + 1]);
            offset += 2;
            continue;
        }
        const size_t length = (size_t)entry + 1;
        tavo_check(length <= kMaxCommandBytes);
        // Strictly less than: after an entry's bytes, at least one more byte must remain for the
        // next entry or the END marker.
        tavo_check(offset + length < size);
        uint8_t command[kMaxCommandBytes];
        memcpy(command, &table[offset + 1], length);
        send_command(command, length);
        offset += 1 + length;
    }
}

void ssd1320_init(void) {
    ssd1320_bus_init_pins();
    ssd1320_bus_delay_ms(1);
    ssd1320_send_table(display_init_table_ssd1320, sizeof(display_init_table_ssd1320));
    // Memory is zeroed while the supply is still off. The display-on command is sent only after
    // the supply and a 5 ms wait.
    clear_memory();
    ssd1320_bus_set_supply(true);
    ssd1320_bus_delay_ms(5);
    const uint8_t on = Cmd1320_DisplayOn;
    send_command(&on, 1);
    ssd1320_bus_delay_ms(10);
}

void ssd1320_draw(const uint8_t* buf) {
    // `buf` must hold at least SSD1320_FRAME_SIZE bytes, all of which are sent in one transfer.
    tavo_check(buf);
    ssd1320_bus_acquire();
    ssd1320_bus_set_data_mode(false);
    ssd1320_bus_tx(kAddressWindow, sizeof(kAddressWindow));
    ssd1320_bus_set_data_mode(true);
    ssd1320_bus_tx(buf, SSD1320_FRAME_SIZE);
    ssd1320_bus_release();
}

void ssd1320_set_contrast(uint8_t contrast) {
    // Any byte from 0 to 255 is passed to the controller unchecked.
    const uint8_t command[2] = {Cmd1320_ContrastControl, contrast};
    send_command(command, sizeof(command));
}

void ssd1320_sleep_mode(bool sleep) {
    // Only the display-off and display-on commands are used. The supply and display memory are
    // left as they are.
    const uint8_t command = sleep ? Cmd1320_DisplayOff : Cmd1320_DisplayOn;
    send_command(&command, 1);
}
