/*
 * Turns a brightness setting and a frame buffer into the byte stream for the LED driver chain,
 * without touching hardware. Brightness comes from an override or the light level, and the gamma
 * table folds it into 16-bit grey levels. The index table maps each transmission slot to a pixel;
 * both tables must be filled before encode_frame reads them. Each word carries its data bits on
 * even bit positions, and latch commands are set on odd bits of a transfer's last clocks.
 */
#include "front_display_encode.h"

#include "tavo/core/check.h"

#include <math.h>
#include <string.h>

// Bit n of the index moves to bit 2n, e.g. 0xB (1011) gives 0x45; the odd positions stay free for
// the latch line.
const uint8_t interleave_lut[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                    0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

const LedDriverRegisterWrite front_display_init_registers[FRONT_DISPLAY_INIT_REGISTER_COUNT] = {
    {LedDriverCmdWriteCfg1, {0x1730, 0x1730, 0x1730}},
    {LedDriverCmdWriteCfg2, {0x7FFF, 0x73FF, 0x5FFF}},
    {LedDriverCmdWriteCfg3, {0x41F7, 0x41F7, 0x41F7}},
    {LedDriverCmdWriteCfg4, {0x4001, 0x4001, 0x4001}},
    {LedDriverCmdEnOp, {0, 0, 0}},
};

const uint8_t front_display_scan_order[FRONT_DISPLAY_SCAN_LINES] = {
    0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
    0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01,
};

namespace {
constexpr uint32_t kMaxLightLevel = 10;
constexpr uint32_t kMinBrightness = 25;
constexpr uint32_t kMaxBrightness = 100;
constexpr float kGammaExponent = 1.0f / 0.35f;
// Nine words, 36 bytes: the three colour words of three pixels, the span a transfer's latch is
// counted back from.
constexpr size_t kTransferBytes = 9 * FRONT_DISPLAY_WORD_BYTES;
} // namespace

uint8_t front_display_effective_brightness(int brightness_override, uint32_t sensor_level) {
    if(brightness_override != FRONT_DISPLAY_BRIGHTNESS_AUTO) {
        return (uint8_t)(brightness_override > (int)kMaxBrightness ? kMaxBrightness : brightness_override);
    }
    uint32_t level = sensor_level & 0xFFU;
    if(level > kMaxLightLevel) level = kMaxLightLevel;
    // Quadratic in integer arithmetic: level 3 gives 25 + 675 / 100 = 31, and level 10 gives
    // exactly 100.
    uint32_t b = kMinBrightness + 75U * level * level / 100U;
    if(b > kMaxBrightness) b = kMaxBrightness;
    return (uint8_t)b;
}

void front_display_gamma_fill(uint16_t gamma_lut[256], uint8_t brightness) {
    tavo_check(gamma_lut);
    const uint32_t b = brightness > kMaxBrightness ? kMaxBrightness : brightness;
    const uint32_t scale = b * 65535U / 100U;
    for(unsigned v = 0; v < 256; v++) {
        // The exponent is near 2.86, so v 0 gives 0 and v 255 gives exactly `scale` (65535 at
        // brightness 100, 16383 at 25); the cast truncates.
        const float level = (float)scale * powf((float)v / 255.0f, kGammaExponent);
        gamma_lut[v] = (uint16_t)level;
    }
}

void front_display_index_lut_fill(uint16_t index_lut[FRONT_DISPLAY_SLOTS]) {
    tavo_check(index_lut);
    for(unsigned i = 0; i < FRONT_DISPLAY_SLOTS; i++) {
        const unsigned third = i % 3; // 0, 1, 2: right, middle, left third
        const unsigned transfer = i / 3;
        // There are 48 slots (16 transfers) per scan line, so lines run 0..23; channels 0..7 carry
        // rows 15..8 and channels 8..15 rows 0..7. Slot 26 is transfer 8, channel 8, third 2,
        // giving x 0 and y 0.
        const unsigned line = i / 48;
        const unsigned channel = transfer % 16;
        const unsigned x = line + 24 * (2 - third);
        const unsigned y = channel < 8 ? 15 - channel : channel - 8;
        index_lut[i] = (uint16_t)(FRONT_DISPLAY_WIDTH * y + x);
    }
}

void front_display_encode_word(uint8_t out[FRONT_DISPLAY_WORD_BYTES], uint16_t value) {
    out[0] = interleave_lut[(value >> 12) & 0xF];
    out[1] = interleave_lut[(value >> 8) & 0xF];
    out[2] = interleave_lut[(value >> 4) & 0xF];
    out[3] = interleave_lut[value & 0xF];
}

// Clock c counts back from the end of `buf`, landing in byte size-1-c/4 at odd bit 1+2*(c%4); bits
// are ORed in, so data bits stay. Three clocks on a zeroed last byte give 0x02 | 0x08 | 0x20 =
// 0x2A.
void front_display_encode_latch_tail(uint8_t* buf, size_t size, unsigned clocks) {
    tavo_check(clocks <= size * 4);
    for(unsigned c = 0; c < clocks; c++) {
        buf[size - 1 - c / 4] |= (uint8_t)(0x02U << (2 * (c % 4)));
    }
}

void front_display_encode_frame(uint8_t out[FRONT_DISPLAY_STREAM_SIZE], const uint8_t* frame,
                                const uint16_t gamma_lut[256], const uint16_t index_lut[FRONT_DISPLAY_SLOTS]) {
    tavo_check(out && frame && gamma_lut && index_lut);
    uint8_t* o = out;
    for(unsigned t = 0; t < FRONT_DISPLAY_TRANSFERS; t++) {
        uint8_t* transfer = o;
        for(unsigned p = 0; p < 3; p++) {
            const uint8_t* px = frame + 3U * index_lut[3 * t + p];
            // A black pixel skips the three table lookups and writes zero words.
            if((px[0] | px[1] | px[2]) == 0) {
                memset(o, 0, 3 * FRONT_DISPLAY_WORD_BYTES);
            } else {
                front_display_encode_word(o, gamma_lut[px[0]]);
                front_display_encode_word(o + 4, gamma_lut[px[1]]);
                front_display_encode_word(o + 8, gamma_lut[px[2]]);
            }
            o += 3 * FRONT_DISPLAY_WORD_BYTES;
        }
        // One latch clock ends each 36-byte transfer, so a black frame has 0x02 at byte 35 of each
        // transfer and zeros elsewhere.
        front_display_encode_latch_tail(transfer, kTransferBytes, LedDriverCmdDataLatch);
    }
}

void front_display_encode_reg_write(uint8_t out[FRONT_DISPLAY_REG_WRITE_SIZE], LedDriverCommand cmd,
                                    const uint16_t data[3]) {
    tavo_check(out && data);
    // A zero word whose last 14 of 16 clocks carry the pre-activation command.
    front_display_encode_word(out, 0);
    front_display_encode_latch_tail(out, FRONT_DISPLAY_WORD_BYTES, LedDriverCmdPreactive);
    uint8_t* o = out + FRONT_DISPLAY_WORD_BYTES;
    for(unsigned group = 0; group < 3; group++) {
        for(unsigned w = 0; w < 3; w++) {
            // Each third gets data[2], data[1], data[0]; `cmd` then sets its latch clocks at the
            // end of the 36 bytes after the first word, for 40 bytes in all.
            front_display_encode_word(o, data[2 - w]);
            o += FRONT_DISPLAY_WORD_BYTES;
        }
    }
    front_display_encode_latch_tail(out + FRONT_DISPLAY_WORD_BYTES, kTransferBytes, cmd);
}
