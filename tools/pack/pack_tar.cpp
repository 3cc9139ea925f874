/*
 * Builds a ustar archive in memory from a folder, plus the text listing that describes it.
 * pack_tar_collect reads every folder and file with its contents and sorts them by relative name.
 * pack_tar_write emits a 512-byte header per entry, then the file data padded to 512 bytes, then
 * two zero end blocks. pack_resources_manifest lists each folder, and each file with its MD5 and
 * size, in the order given.
 */
#include "pack_tar.h"

#include "pack_md5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

std::vector<PackTarEntry> pack_tar_collect(const std::string& root) {
    std::vector<PackTarEntry> entries;
    // is_directory and is_regular_file follow symlinks; anything else, such as a device node,
    // stops the whole collection with an error.
    for(const auto& item : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(item.path(), root).generic_string();
        if(item.is_directory()) {
            entries.push_back({name, true, {}});
        } else if(item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            entries.push_back({name, false, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
        } else {
            throw std::runtime_error("only folders and regular files can be packed: " + name);
        }
    }
    // Byte-wise order puts a folder before its contents, since "d" sorts before "d/x".
    std::sort(entries.begin(), entries.end(), [](const PackTarEntry& a, const PackTarEntry& b) { return a.name < b.name; });
    return entries;
}

namespace {
void octal(char* field, size_t size, uint64_t value) {
    // Zero-padded octal of size-1 digits plus the terminating NUL; e.g. size 12 and 5000 give
    // "00000011610".
    std::snprintf(field, size, "%0*llo", (int)(size - 1), (unsigned long long)value);
}

void header_for(const PackTarEntry& entry, uint8_t* block) {
    std::memset(block, 0, 512);
    char* h = reinterpret_cast<char*>(block);
    std::string name = entry.is_directory ? entry.name + "/" : entry.name;
    std::string prefix;
    if(name.size() > 100) {
        // The search starts before the last character, so a folder's trailing '/' is never chosen
        // as the split.
        size_t cut = name.rfind('/', name.size() - 2);
        // Moves left to a '/' where the prefix fits 155 bytes and the rest fits 100; e.g. a
        // 140-byte path of two 60-byte folders and "long_name_file.bin" splits at 121, leaving an
        // 18-byte name.
        while(cut != std::string::npos && (cut > 155 || name.size() - cut - 1 > 100)) {
            cut = cut == 0 ? std::string::npos : name.rfind('/', cut - 1);
        }
        if(cut == std::string::npos) throw std::runtime_error("name too long for ustar: " + name);
        prefix = name.substr(0, cut);
        name = name.substr(cut + 1);
    }
    // A name of exactly 100 bytes fills the field with no NUL.
    std::memcpy(h, name.data(), name.size());
    octal(h + 100, 8, entry.is_directory ? 0755 : 0644);
    // Owner, group and mtime are written as zero, so the archive bytes depend only on names and
    // contents.
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    octal(h + 124, 12, entry.is_directory ? 0 : entry.data.size());
    octal(h + 136, 12, 0);
    h[156] = entry.is_directory ? '5' : '0';
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memcpy(h + 345, prefix.data(), prefix.size());
    // The checksum is summed with its own field set to eight spaces, then written as six octal
    // digits, a NUL and a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for(int i = 0; i < 512; i++) sum += block[i];
    std::snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
}
} // namespace

std::vector<uint8_t> pack_tar_write(const std::vector<PackTarEntry>& entries) {
    std::vector<uint8_t> out;
    uint8_t block[512];
    for(const PackTarEntry& entry : entries) {
        header_for(entry, block);
        out.insert(out.end(), block, block + 512);
        if(!entry.is_directory) {
            out.insert(out.end(), entry.data.begin(), entry.data.end());
            // The data is padded to the next block; e.g. a 2-byte file after its 512-byte header
            // gives 514, padded to 1024.
            out.resize((out.size() + 511) / 512 * 512, 0);
        }
    }
    // Two zero blocks mark the end of the archive.
    out.resize(out.size() + 1024, 0);
    return out;
}

std::string pack_resources_manifest(const std::vector<PackTarEntry>& entries, const std::string& version, uint64_t timestamp) {
    std::string text = "V:" + version + "\nT:" + std::to_string(timestamp) + "\n";
    for(const PackTarEntry& entry : entries) {
        if(entry.is_directory) {
            // Folder names are written without the trailing '/' that their tar header adds.
            text += "D:" + entry.name + "\n";
            continue;
        }
        char hex[33];
        std::array<uint8_t, 16> md5 = pack_md5(entry.data);
        // Two lowercase hex digits per byte; the last snprintf puts its NUL at hex[32].
        for(int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", md5[i]);
        text += "F:" + std::string(hex) + ":" + std::to_string(entry.data.size()) + ":" + entry.name + "\n";
    }
    return text;
}
