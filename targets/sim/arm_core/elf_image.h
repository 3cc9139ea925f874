#pragma once
// The loadable part of a 32-bit little-endian ARM ELF executable: its PT_LOAD segments and entry.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim::arm {

struct ElfSegment {
    uint32_t address = 0;       // where the segment sits when the image runs (its load address)
    std::vector<uint8_t> bytes; // file contents, zero-filled up to the segment's memory size
};

struct ElfImage {
    uint32_t entry = 0;
    std::vector<ElfSegment> segments;
    std::map<std::string, uint32_t> symbols; // named objects and functions (Thumb bit cleared)
};

// Parses `data`; false with a one-line reason in `error` for anything that is not a well-formed
// ARM ELF32 executable (every offset and size is checked against the file).
bool parse_elf(const std::vector<uint8_t>& data, ElfImage* image, std::string* error);
bool load_elf_file(const std::string& path, ElfImage* image, std::string* error);

} // namespace sim::arm
