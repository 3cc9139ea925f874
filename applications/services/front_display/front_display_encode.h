#pragma once
// The LED driver chain's bit stream: brightness and gamma, the order in which pixels travel down the
// chain, and the octo-SPI encoding of words and latch commands. No hardware is touched here.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRONT_DISPLAY_WIDTH 72U
#define FRONT_DISPLAY_HEIGHT 16U
#define FRONT_DISPLAY_FRAME_SIZE (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT * 3U) // 3456
#define FRONT_DISPLAY_SLOTS (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT)           // 1152
#define FRONT_DISPLAY_TRANSFERS (FRONT_DISPLAY_SLOTS / 3U)                         // 384
#define FRONT_DISPLAY_WORD_BYTES 4U
#define FRONT_DISPLAY_STREAM_SIZE (FRONT_DISPLAY_TRANSFERS * 9U * FRONT_DISPLAY_WORD_BYTES) // 13824
#define FRONT_DISPLAY_REG_WRITE_SIZE (10U * FRONT_DISPLAY_WORD_BYTES)                      // 40
#define FRONT_DISPLAY_BRIGHTNESS_AUTO 255

// Number of data clocks the latch-enable line stays high at the end of a word.
typedef enum {
    LedDriverCmdNone = 0,
    LedDriverCmdDataLatch = 1,
    LedDriverCmdWriteCfg5Dbg = 2,
    LedDriverCmdVsync = 3,
    LedDriverCmdWriteCfg1 = 4,
    LedDriverCmdReadCfg1 = 5,
    LedDriverCmdWriteCfg2 = 6,
    LedDriverCmdReadCfg2 = 7,
    LedDriverCmdWriteCfg3 = 8,
    LedDriverCmdReadCfg3 = 9,
    LedDriverCmdWriteCfg4 = 10,
    LedDriverCmdReadCfg4 = 11,
    LedDriverCmdEnOp = 12,
    LedDriverCmdDisOp = 13,
    LedDriverCmdPreactive = 14,
    LedDriverCmdMbist = 15,
} LedDriverCommand;

// Spreads a nibble b3 b2 b1 b0 to bit positions 6, 4, 2, 0 (the serial-data line of each clock pair).
extern const uint8_t interleave_lut[16];

// One configuration command of the start-up sequence with its values for the red, green and blue
// drivers (data[0], data[1], data[2]).
typedef struct {
    LedDriverCommand cmd;
    uint16_t data[3];
} LedDriverRegisterWrite;

#define FRONT_DISPLAY_INIT_REGISTER_COUNT 5U
// 24 scan lines, full current gain with per-colour blanking, PWM tuning, mapping on, outputs enabled.
extern const LedDriverRegisterWrite front_display_init_registers[FRONT_DISPLAY_INIT_REGISTER_COUNT];

#define FRONT_DISPLAY_SCAN_LINES 24U
#define FRONT_DISPLAY_SCAN_OFF 0x20U // row-select byte that lights no line
// Row-select bytes in scan-line order: groups of eight lines by bits 0, 1 and 6, the line within a group
// by bits 4, 3, 2 (weights 1, 2, 4); each is shifted out one line ahead of the latch that applies it.
extern const uint8_t front_display_scan_order[FRONT_DISPLAY_SCAN_LINES];

// Effective brightness 0..100: `brightness_override` unless it is FRONT_DISPLAY_BRIGHTNESS_AUTO, else
// derived from the low byte of the ambient-light level.
uint8_t front_display_effective_brightness(int brightness_override, uint32_t sensor_level);
// 8-bit channel value to 16-bit grey level with `brightness` (0..100) folded in.
void front_display_gamma_fill(uint16_t gamma_lut[256], uint8_t brightness);
// Transmission slot to pixel index (72 * y + x).
void front_display_index_lut_fill(uint16_t index_lut[FRONT_DISPLAY_SLOTS]);
// One 16-bit word as four bytes, most significant bit first, with no latch.
void front_display_encode_word(uint8_t out[FRONT_DISPLAY_WORD_BYTES], uint16_t value);
// Raises latch-enable on the last `clocks` data clocks of `buf` (four clocks a byte).
void front_display_encode_latch_tail(uint8_t* buf, size_t size, unsigned clocks);
// A whole frame (blue, green, red bytes a pixel, row-major) as the chain's 13824-byte stream.
void front_display_encode_frame(uint8_t out[FRONT_DISPLAY_STREAM_SIZE], const uint8_t* frame,
                                const uint16_t gamma_lut[256], const uint16_t index_lut[FRONT_DISPLAY_SLOTS]);
// A configuration command: a pre-activation word, then data[2], data[1], data[0] for each third of the
// panel (blue, green and red drivers), the last third carrying `cmd`.
void front_display_encode_reg_write(uint8_t out[FRONT_DISPLAY_REG_WRITE_SIZE], LedDriverCommand cmd,
                                    const uint16_t data[3]);

#ifdef __cplusplus
}
#endif
