#pragma once
// MD5 digest, for the hashes of the resources Manifest's F lines.
#include <array>
#include <cstdint>
#include <vector>

std::array<uint8_t, 16> pack_md5(const std::vector<uint8_t>& data);
