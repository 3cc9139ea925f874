// The fuzz harnesses in the normal build: each input file named on the command line (or found in a
// named folder) goes once through LLVMFuzzerTestOneInput, as libFuzzer would run it. A harness that
// finds a fault aborts, so the run fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for(int i = 1; i < argc; i++) {
        const std::filesystem::path arg = argv[i];
        if(std::filesystem::is_directory(arg)) {
            for(const auto& entry : std::filesystem::directory_iterator(arg)) {
                if(entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(arg);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for(const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        if(!file) {
            fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), data.size());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    fprintf(stderr, "%zu inputs ran\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
