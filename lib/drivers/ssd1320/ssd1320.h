#pragma once
// SSD1320 OLED controller on a write-only SPI bus with a data/command pin: power-up, full-frame
// writes of packed 4-bit pixels, contrast and sleep.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SSD1320_WIDTH 160U
#define SSD1320_HEIGHT 80U
#define SSD1320_FRAME_SIZE (SSD1320_WIDTH * SSD1320_HEIGHT / 2U) // 6400: two pixels a byte

typedef enum {
    Cmd1320_MemoryMode = 0x20,
    Cmd1320_ColumnAddress = 0x21,
    Cmd1320_PageAddress = 0x22,
    Cmd1320_PortraitMode = 0x25,
    Cmd1320_ContrastControl = 0x81,
    Cmd1320_SegmentRemap0 = 0xA0,
    Cmd1320_SegmentRemap1 = 0xA1,
    Cmd1320_DisplayStartLine = 0xA2,
    Cmd1320_DisplayModeNormal = 0xA4,
    Cmd1320_DisplayModeAllOn = 0xA5,
    Cmd1320_DisplayModeAllOff = 0xA6,
    Cmd1320_DisplayModeInvert = 0xA7,
    Cmd1320_MultiplexRatio = 0xA8,
    Cmd1320_IREFSelect = 0xAD,
    Cmd1320_DisplayOff = 0xAE,
    Cmd1320_DisplayOn = 0xAF,
    Cmd1320_PrechargeVoltage = 0xBC,
    Cmd1320_GrayScaleTable = 0xBE,
    Cmd1320_GrayScaleTableLinear = 0xBF,
    Cmd1320_ComOutputScanDirNormal = 0xC0,
    Cmd1320_ComOutputScanDirRemap = 0xC8,
    Cmd1320_DisplayOffset = 0xD3,
    Cmd1320_DisplayClockDiv = 0xD5,
    Cmd1320_DisplayEnhancement = 0xD8,
    Cmd1320_PhaseLength = 0xD9,
    Cmd1320_SegPinsHardwareConfig = 0xDA,
    Cmd1320_VCOMHDeselectLevel = 0xDB,
    Cmd1320_CommandLock = 0xFD,
} Cmd1320;

// Command-table entries: a byte n <= 15 is followed by a command of n + 1 bytes; these two are not.
#define SSD1320_TABLE_DELAY 0xFEU
#define SSD1320_TABLE_END 0xFFU

extern const uint8_t display_init_table_ssd1320[66];

// Supply off, reset-time commands, cleared memory, supply on, display on.
void ssd1320_init(void);
// One packed frame (SSD1320_FRAME_SIZE bytes: row-major, pixel 2i in the low nibble of byte i).
void ssd1320_draw(const uint8_t* buf);
void ssd1320_set_contrast(uint8_t contrast);
void ssd1320_sleep_mode(bool sleep);
// Walks a command table of `size` bytes: each command as one transfer, delays waited; a read past the
// table or a length byte above 15 is a failed check.
void ssd1320_send_table(const uint8_t* table, size_t size);

#ifdef __cplusplus
}
#endif
