#pragma once
// The fuzz input as a file on a host storage, for parsers that read through the storage API.
#include "storage_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzStorage {
public:
    FuzzStorage() {
        char tmpl[] = "/tmp/velmora_fuzz_XXXXXX";
        root_ = mkdtemp(tmpl);
        storage_ = storage_host_alloc(root_.c_str(), nullptr);
    }
    // Writes the input as /ext/input and answers the storage.
    Storage* with_input(const uint8_t* data, size_t size) {
        FILE* file = fopen((root_ + "/input").c_str(), "wb");
        fwrite(data, 1, size, file);
        fclose(file);
        return storage_;
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
    Storage* storage_;
};
