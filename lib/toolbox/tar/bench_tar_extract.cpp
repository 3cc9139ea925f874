// Extraction of a resources archive of about 4 MiB (some 300 files in nested folders, a plain ustar
// file made by GNU tar) through the tar module onto the virtual device's card: the storage client, the
// service queue, FatFs, the host driver's DMA and the card model, as the updater's resources stage does
// it. Rates per wall second (what the simulator costs) and per virtual second (what the device would see).
#include "toolbox/tar/tar_archive.h"

#include "storage_test_support.h"

#include "sim_core.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kTreeBytes = 4u << 20;
constexpr int kFolders = 12;
constexpr int kSubfolders = 5;
constexpr int kFilesPerFolder = 5;
constexpr size_t kCopyBytes = 1u << 20;

// The archive's bytes: res/<folder>/<subfolder>/<file> with sizes spread around the mean so that the
// tree sums to about kTreeBytes.
const std::vector<uint8_t>& archive_bytes() {
    static std::vector<uint8_t> bytes = [] {
        const std::filesystem::path root = std::filesystem::temp_directory_path() / ("bench_tar_" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        std::mt19937 rng(7);
        const int files = kFolders * kSubfolders * kFilesPerFolder;
        const size_t mean = kTreeBytes / files;
        for(int f = 0; f < kFolders; f++) {
            for(int s = 0; s < kSubfolders; s++) {
                const std::filesystem::path dir =
                    root / "res" / ("folder" + std::to_string(f)) / ("sub" + std::to_string(s));
                std::filesystem::create_directories(dir);
                for(int i = 0; i < kFilesPerFolder; i++) {
                    std::string data(mean / 2 + rng() % mean, '\0');
                    for(char& c : data) c = (char)(rng() & 0xFF);
                    std::ofstream(dir / ("file" + std::to_string(i) + ".bin"), std::ios::binary) << data;
                }
            }
        }
        const std::filesystem::path tar = root / "res.tar";
        const std::string command = "tar --format=ustar -C '" + root.string() + "' -cf '" + tar.string() + "' res";
        if(std::system(command.c_str()) != 0) std::abort();
        std::ifstream in(tar, std::ios::binary);
        std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove_all(root);
        return out;
    }();
    return bytes;
}

// One partitioned card for the whole program, with the archive at /ext/res.tar.
const std::string& card_image() {
    static std::unique_ptr<TempImage> image = [] {
        std::unique_ptr<TempImage> made = storage_partitioned_card(300ull << 20);
        const std::vector<uint8_t>& bytes = archive_bytes();
        size_t written = 0;
        storage_boot(made->path(), [&](Storage* storage) {
            File* file = storage_file_alloc(storage);
            if(storage_file_open(file, "/ext/res.tar", FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
                for(size_t done = 0; done < bytes.size(); done += kCopyBytes) {
                    const size_t chunk = std::min(kCopyBytes, bytes.size() - done);
                    written += storage_file_write(file, bytes.data() + done, chunk);
                }
            }
            storage_file_free(file);
        });
        if(written != bytes.size()) std::abort();
        return made;
    }();
    return image->path();
}

void BM_TarExtract4MiBOntoCard(benchmark::State& state) {
    const std::string& image = card_image();
    double virtual_s = 0, wall_s = 0;
    int run_number = 0;
    for(auto _ : state) {
        // A fresh destination each run, so every run creates the same folders and files.
        const std::string destination = "/ext/run" + std::to_string(run_number++);
        bool extracted = false;
        double run_virtual = 0, run_wall = 0;
        CoreRun run = storage_boot(image, [&](Storage* storage) {
            if(!storage_simply_mkdir(storage, destination.c_str())) return;
            TarArchive* archive = tar_archive_alloc(storage);
            uint64_t virtual_start = sim::now_ns();
            auto wall_start = std::chrono::steady_clock::now();
            extracted = tar_archive_open(archive, "/ext/res.tar", TarOpenModeRead) &&
                        tar_archive_unpack_to(archive, destination.c_str(), nullptr);
            run_virtual = double(sim::now_ns() - virtual_start) / 1e9;
            run_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
            tar_archive_free(archive);
        });
        if(run.result.reason != sim::StopReason::Returned || !extracted) {
            state.SkipWithError(("extraction failed\n" + run.log).c_str());
            break;
        }
        state.SetIterationTime(run_wall);
        virtual_s += run_virtual;
        wall_s += run_wall;
    }
    const double bytes = double(state.iterations()) * double(archive_bytes().size());
    state.SetBytesProcessed(int64_t(bytes));
    if(virtual_s > 0) state.counters["bytes_per_virtual_s"] = bytes / virtual_s;
    if(wall_s > 0) state.counters["bytes_per_wall_s"] = bytes / wall_s;
}
BENCHMARK(BM_TarExtract4MiBOntoCard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
