#pragma once
// Writing ustar archives of a resources folder, and its resources Manifest text.
#include <cstdint>
#include <string>
#include <vector>

struct PackTarEntry {
    std::string name; // relative, '/' separated; folders end without '/'
    bool is_directory;
    std::vector<uint8_t> data;
};

// Every folder and file below `root`, sorted by name, folders before what they hold.
std::vector<PackTarEntry> pack_tar_collect(const std::string& root);
// A ustar archive with the two empty end blocks; names longer than 100 bytes use the prefix field.
std::vector<uint8_t> pack_tar_write(const std::vector<PackTarEntry>& entries);
// "V:", "T:", then "D:path" and "F:md5:size:path" lines.
std::string pack_resources_manifest(const std::vector<PackTarEntry>& entries, const std::string& version, uint64_t timestamp);
