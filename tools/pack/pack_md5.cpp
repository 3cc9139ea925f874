/*
 * Computes an MD5 digest of a byte vector in one call. The input is copied and padded to a
 * multiple of 64 bytes, ending with its bit length. Each 64-byte block then goes through 64 rounds
 * that mix a four-word state, and the block's result is added back into that state. The final
 * state words are copied out in memory order, so the digest bytes follow host byte order.
 */
#include "pack_md5.h"

#include <cmath>
#include <cstring>

namespace {
// Left-rotation amount for each of the 64 rounds; each group of 16 rounds repeats one set of four
// amounts four times.
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                                 14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 4,  11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotl(uint32_t x, uint32_t c) {
    // c is always between 4 and 23 here, since it only comes from kShift, so neither shift reaches
    // 32.
    return (x << c) | (x >> (32 - c));
}
} // namespace

std::array<uint8_t, 16> pack_md5(const std::vector<uint8_t>& data) {
    uint32_t k[64];
    // Per-round additive constants, rebuilt on every call from the sine of 1 to 64, scaled by 2^32
    // and truncated.
    for(int i = 0; i < 64; i++) k[i] = (uint32_t)(uint64_t)std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0);
    std::vector<uint8_t> msg = data;
    uint64_t bits = (uint64_t)data.size() * 8;
    msg.push_back(0x80);
    while(msg.size() % 64 != 56) msg.push_back(0);
    // The bit length is appended least significant byte first.
    for(int i = 0; i < 8; i++) msg.push_back((uint8_t)(bits >> (8 * i)));

    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for(size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[16];
        for(int i = 0; i < 16; i++) {
            // Words are loaded in host byte order.
            std::memcpy(&w[i], &msg[off + 4 * i], 4);
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for(uint32_t i = 0; i < 64; i++) {
            uint32_t f, g;
            if(i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if(i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if(i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            uint32_t next = d;
            d = c;
            c = b;
            b = b + rotl(a + f + k[i] + w[g], kShift[i]);
            a = next;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    std::array<uint8_t, 16> out;
    std::memcpy(out.data(), h, 16);
    return out;
}
