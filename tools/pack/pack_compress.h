#pragma once
// Compression for package archives: gzip (zlib deflate) and heatshrink with its 7-byte header.
#include <cstdint>
#include <vector>

std::vector<uint8_t> pack_gzip(const std::vector<uint8_t>& data);
// Raw heatshrink stream.
std::vector<uint8_t> pack_heatshrink(const std::vector<uint8_t>& data, uint8_t window_sz2, uint8_t lookahead_sz2);
// "HSDS", version 1, window and look-ahead, then the heatshrink stream: what the image's tar module reads.
std::vector<uint8_t> pack_heatshrink_archive(
    const std::vector<uint8_t>& data,
    uint8_t window_sz2,
    uint8_t lookahead_sz2);
