#pragma once
// Writing DfuSe files (one target, any number of elements) for packages and tests.
#include <cstdint>
#include <string>
#include <vector>

struct PackDfuElement {
    uint32_t address;
    std::vector<uint8_t> data;
};

struct PackDfuIds {
    uint16_t vendor = 0x0483;
    uint16_t product = 0xDF11;
    uint16_t device = 0xFFFF;
};

// A complete DfuSe file whose CRC-32 over everything is 0xFFFFFFFF.
std::vector<uint8_t> pack_dfu_build(const std::vector<PackDfuElement>& elements, const PackDfuIds& ids = {});
// Recomputes the suffix CRC after a change.
void pack_dfu_seal(std::vector<uint8_t>& dfu);
