/*
 * Turns the bytes of an ELF32 file into an ElfImage. parse_elf checks the header's class, byte
 * order, type and machine, then copies each non-empty PT_LOAD segment to its physical address,
 * zero-filled to its memory size, and only afterwards reads the symbol table as an extra.
 * load_elf_file reads a whole file into memory and hands it to parse_elf. Every multi-byte field
 * is assembled byte by byte as little-endian, so host byte order and alignment do not matter, and
 * offsets are summed in 64 bits so that fields near 4 GiB cannot wrap past the size checks.
 */
#include "elf_image.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace sim::arm {

namespace {

constexpr uint32_t kPtLoad = 1;
constexpr uint16_t kEmArm = 40;
constexpr uint16_t kEtExec = 2;
// A segment larger than the chip's whole address space for code and data is never an image.
constexpr uint32_t kMaxSegmentBytes = 64u << 20;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool fail(std::string* error, const char* text) {
    *error = text;
    return false;
}

constexpr uint32_t kShtSymtab = 2;
constexpr uint8_t kSttNoType = 0;
constexpr uint8_t kSttObject = 1;
constexpr uint8_t kStbGlobal = 1;
constexpr uint8_t kSttFunc = 2;

// Symbols are a convenience (stack names, test programs): a file without a usable table has none.
void read_symbols(const std::vector<uint8_t>& data, ElfImage* image) {
    const uint8_t* h = data.data();
    uint64_t shoff = le32(h + 32), shentsize = le16(h + 46), shnum = le16(h + 48);
    // A malformed section table just leaves the image without symbols; 40 bytes is an ELF32
    // section header, whose last field read here is sh_entsize at offset 36.
    if(shentsize < 40 || shoff + shentsize * shnum > data.size()) return;
    for(uint64_t i = 0; i < shnum; i++) {
        const uint8_t* sh = h + shoff + i * shentsize;
        if(le32(sh + 4) != kShtSymtab) continue;
        uint64_t offset = le32(sh + 16), size = le32(sh + 20), link = le32(sh + 24), entsize = le32(sh + 36);
        // Only the first SHT_SYMTAB section is read, because the loop returns after it; a bad one
        // ends the search instead of skipping to another.
        if(entsize < 16 || offset + size > data.size() || link >= shnum) return;
        const uint8_t* strtab_header = h + shoff + link * shentsize;
        uint64_t str_offset = le32(strtab_header + 16), str_size = le32(strtab_header + 20);
        if(str_offset + str_size > data.size()) return;
        for(uint64_t at = 0; at + entsize <= size; at += entsize) {
            const uint8_t* sym = h + offset + at;
            // st_info holds the type in its low nibble and the binding in its high nibble.
            uint8_t type = sym[12] & 0xF;
            bool global = (sym[12] >> 4) == kStbGlobal;
            uint64_t name = le32(sym);
            // Assembler labels made global count too; local untyped ones are mapping symbols.
            bool wanted = type == kSttObject || type == kSttFunc || (type == kSttNoType && global);
            if(!wanted || name >= str_size) continue;
            const char* text = reinterpret_cast<const char*>(h + str_offset + name);
            size_t length = strnlen(text, size_t(str_size - name));
            // An empty name is skipped, and so is one with no NUL inside the string table, which
            // shows up as strnlen reaching the table's end.
            if(length == 0 || name + length >= str_size) continue;
            uint32_t value = le32(sym + 4);
            // Function values carry the Thumb bit, so 0x08000401 is stored as 0x08000400; a later
            // symbol with the same name overwrites an earlier one.
            image->symbols[std::string(text, length)] = type == kSttFunc ? value & ~1u : value;
        }
        return;
    }
}

} // namespace

bool parse_elf(const std::vector<uint8_t>& data, ElfImage* image, std::string* error) {
    *image = ElfImage();
    if(data.size() < 52 || std::memcmp(data.data(), "\x7f" "ELF", 4) != 0) return fail(error, "not an ELF file");
    const uint8_t* h = data.data();
    if(h[4] != 1 || h[5] != 1) return fail(error, "not a 32-bit little-endian ELF file");
    if(le16(h + 16) != kEtExec || le16(h + 18) != kEmArm) return fail(error, "not an ARM executable");
    image->entry = le32(h + 24);
    uint64_t phoff = le32(h + 28);
    uint64_t phentsize = le16(h + 42);
    uint64_t phnum = le16(h + 44);
    // 32 bytes is an ELF32 program header, and the 64-bit product keeps phoff + phentsize * phnum
    // from wrapping.
    if(phentsize < 32 || phoff + phentsize * phnum > data.size()) return fail(error, "program headers outside the file");
    for(uint64_t i = 0; i < phnum; i++) {
        const uint8_t* ph = h + phoff + i * phentsize;
        if(le32(ph) != kPtLoad) continue;
        // p_paddr (offset 12), the load address, is used rather than p_vaddr, so a segment whose
        // run address differs lands where its bytes are stored.
        uint64_t offset = le32(ph + 4), paddr = le32(ph + 12), filesz = le32(ph + 16), memsz = le32(ph + 20);
        if(memsz == 0) continue;
        // filesz above memsz would copy past the zero-filled buffer, and the cap keeps a bogus
        // header from requesting gigabytes.
        if(filesz > memsz || memsz > kMaxSegmentBytes) return fail(error, "segment sizes out of range");
        if(offset + filesz > data.size()) return fail(error, "segment outside the file");
        // For example, paddr 0xFFFFF000 with memsz 0x2000 ends at 0x100001000 and is refused,
        // while a segment ending exactly at 4 GiB is allowed.
        if(paddr + memsz > (uint64_t(1) << 32)) return fail(error, "segment beyond the address space");
        ElfSegment segment;
        segment.address = uint32_t(paddr);
        segment.bytes.assign(memsz, 0);
        std::memcpy(segment.bytes.data(), h + offset, filesz);
        image->segments.push_back(std::move(segment));
    }
    // A file whose loadable segments are all empty counts as having no image.
    if(image->segments.empty()) return fail(error, "no loadable segment");
    read_symbols(data, image);
    return true;
}

bool load_elf_file(const std::string& path, ElfImage* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if(!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if(in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    // An empty or short file reaches parse_elf and is rejected there for being under 52 bytes.
    return parse_elf(data, image, error);
}

} // namespace sim::arm
