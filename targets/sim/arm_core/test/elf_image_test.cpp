// The ELF reader refuses malformed files with a reason instead of reading past them.
#include "elf_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace sim::arm {
namespace {

// Reads the whole test program into memory. A file that cannot be opened gives an empty vector,
// which the size assertion in the malformed-file test then rejects.
std::vector<uint8_t> program_bytes() {
    std::ifstream in(std::string(ARM_TEST_PROGRAMS) + "/svc_round_trip.elf", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Stores value little-endian at byte offset at, low byte first: 0x7FFFFFF0 becomes F0 FF FF 7F.
// There is no bounds check, so at + 3 must lie inside data.
void put32(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    for(int i = 0; i < 4; i++) data[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(ElfImage, ReadsSegmentsEntryAndSymbols) {
    ElfImage image;
    std::string error;
    ASSERT_TRUE(parse_elf(program_bytes(), &image, &error)) << error;
    ASSERT_FALSE(image.segments.empty());
    EXPECT_EQ(image.segments[0].address, 0x20000000u);
    // Bit 0 of the entry is cleared before comparing, because that bit marks Thumb state and is
    // not part of the handler's address.
    EXPECT_EQ(image.entry & ~1u, image.symbols.at("reset_handler"));
    // The vector table's second word is the reset handler with the Thumb bit.
    const std::vector<uint8_t>& bytes = image.segments[0].bytes;
    // Assembles the little-endian word at bytes 4..7 of the first segment, the vector table's
    // second entry.
    uint32_t reset = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    EXPECT_EQ(reset, image.symbols.at("reset_handler") | 1);
}

TEST(ElfImage, RefusesMalformedFiles) {
    const std::vector<uint8_t> good = program_bytes();
    // A valid file must be longer than the 52-byte ELF32 header, so the header bytes that the
    // header cases patch and read exist.
    ASSERT_GT(good.size(), 52u);
    // Reads e_phoff from bytes 28..31, little-endian. The segment cases patch fields of the first
    // program header relative to this offset.
    uint32_t phoff = uint32_t(good[28]) | uint32_t(good[29]) << 8 | uint32_t(good[30]) << 16 | uint32_t(good[31]) << 24;
    struct Case {
        const char* what;
        void (*mutate)(std::vector<uint8_t>&, uint32_t phoff);
    };
    // Each case breaks one rule of the ELF32 layout. Byte 4 is the class (2 is 64-bit) and byte 18
    // the machine field. In the program header, +4 is the segment's file offset, +12 the physical
    // address, +16 the file size and +20 the memory size.
    const Case cases[] = {
        {"truncated header", [](std::vector<uint8_t>& d, uint32_t) { d.resize(40); }},
        {"not ELF", [](std::vector<uint8_t>& d, uint32_t) { d[1] = 'X'; }},
        {"64-bit", [](std::vector<uint8_t>& d, uint32_t) { d[4] = 2; }},
        {"other machine", [](std::vector<uint8_t>& d, uint32_t) { d[18] = 62; }},
        {"program headers past the end", [](std::vector<uint8_t>& d, uint32_t) { put32(d, 28, 0xFFFFFF00); }},
        {"segment past the end", [](std::vector<uint8_t>& d, uint32_t ph) { put32(d, ph + 4, 0x7FFFFFF0); }},
        {"file size above memory size", [](std::vector<uint8_t>& d, uint32_t ph) { put32(d, ph + 20, 1); put32(d, ph + 16, 2); }},
        {"segment wraps the address space", [](std::vector<uint8_t>& d, uint32_t ph) { put32(d, ph + 12, 0xFFFFFFF0); }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case mutates a fresh copy of the good file, so one case's damage never carries into
        // the next.
        std::vector<uint8_t> data = good;
        c.mutate(data, phoff);
        ElfImage image;
        std::string error;
        EXPECT_FALSE(parse_elf(data, &image, &error));
        // A refusal must also leave a non-empty reason.
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace sim::arm
