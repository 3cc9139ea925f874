#pragma once
// The fuzz input as a file on a host storage, for parsers that read through the storage API. The
// storage is made once per process, over a folder in memory (/dev/shm where there is one), so a run
// costs the parser's own file calls and no disk or process start.
#include "storage_host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

class FuzzStorage {
public:
    FuzzStorage() {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/velmora_fuzz_XXXXXX";
        if(!mkdtemp(tmpl.data())) abort();
        root_ = tmpl;
        storage_ = storage_host_alloc(root_.c_str(), nullptr);
    }
    ~FuzzStorage() {
        storage_host_free(storage_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FuzzStorage(const FuzzStorage&) = delete;
    FuzzStorage& operator=(const FuzzStorage&) = delete;

    // Writes the input as /ext/input and answers the storage.
    Storage* with_input(const uint8_t* data, size_t size) {
        write("input", data, size);
        return storage_;
    }
    // Writes `size` bytes as the file `name` below /ext.
    void write(const std::string& name, const uint8_t* data, size_t size) {
        FILE* file = fopen((root_ + "/" + name).c_str(), "wb");
        if(!file) abort();
        if(fwrite(data, 1, size, file) != size) abort();
        fclose(file);
    }
    // Removes what an earlier run left at /ext/`name` and makes it an empty folder.
    void fresh_dir(const std::string& name) {
        std::error_code ignored;
        std::filesystem::remove_all(root_ + "/" + name, ignored);
        std::filesystem::create_directory(root_ + "/" + name, ignored);
    }
    const std::string& root() const { return root_; }
    Storage* storage() const { return storage_; }

private:
    std::string root_;
    Storage* storage_;
};
