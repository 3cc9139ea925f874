// Sequential write and read of an 8 MiB file through the storage API on the virtual device's card: the
// client, the service queue, FatFs, the host driver's DMA and the card model. Rates per virtual second
// (what the device would see) and per wall second (what the simulator costs).
#include "storage_test_support.h"

#include "sim_core.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Each iteration moves 8 MiB in 1 MiB calls, which is eight read or write requests.
constexpr size_t kFileBytes = 8u << 20;
constexpr size_t kCallBytes = 1u << 20;

// One partitioned card for the whole program.
const std::string& card_image() {
    // Built on first use and kept by the function-local static, so both benchmarks share one 300
    // MiB card. The image file is removed when the static is destroyed at exit.
    static std::unique_ptr<TempImage> image = storage_partitioned_card(300ull << 20);
    return image->path();
}

void sequential(benchmark::State& state, bool write) {
    const std::string& image = card_image();
    std::vector<uint8_t> buffer(kCallBytes);
    // A fixed pattern, so the read and write runs move the same data.
    for(size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 31 + i / 509);
    // The read benchmark first writes the file in a separate boot, so there is something to read.
    if(!write) {
        storage_boot(image, [&](Storage* storage) {
            File* file = storage_file_alloc(storage);
            storage_file_open(file, "/ext/bench.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS);
            for(size_t done = 0; done < kFileBytes; done += kCallBytes) storage_file_write(file, buffer.data(), kCallBytes);
            storage_file_free(file);
        });
    }
    double virtual_s = 0, wall_s = 0;
    for(auto _ : state) {
        size_t moved = 0;
        double run_virtual = 0, run_wall = 0;
        CoreRun run = storage_boot(image, [&](Storage* storage) {
            File* file = storage_file_alloc(storage);
            bool open = write ? storage_file_open(file, "/ext/bench.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS) :
                                storage_file_open(file, "/ext/bench.bin", FSAM_READ, FSOM_OPEN_EXISTING);
            // Timing starts after the open, so it covers the transfers and, for writes, the close.
            uint64_t virtual_start = sim::now_ns();
            auto wall_start = std::chrono::steady_clock::now();
            for(size_t done = 0; open && done < kFileBytes; done += kCallBytes) {
                moved += write ? storage_file_write(file, buffer.data(), kCallBytes) :
                                 storage_file_read(file, buffer.data(), kCallBytes);
            }
            // Only the write run closes inside the timed span, so flushing the written data counts
            // toward its time.
            if(write) storage_file_close(file);
            run_virtual = double(sim::now_ns() - virtual_start) / 1e9;
            run_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
            storage_file_free(file);
        });
        // A boot that did not return normally, or a short transfer, stops the benchmark and
        // attaches the run's log.
        if(run.result.reason != sim::StopReason::Returned || moved != kFileBytes) {
            state.SkipWithError(("transfer failed\n" + run.log).c_str());
            break;
        }
        // Manual time is set to the wall span only. Virtual time goes to its own counter.
        state.SetIterationTime(run_wall);
        virtual_s += run_virtual;
        wall_s += run_wall;
    }
    // With 3 iterations this is 3 * 8388608 = 25165824 bytes.
    double bytes = double(state.iterations()) * double(kFileBytes);
    state.SetBytesProcessed(int64_t(bytes));
    if(virtual_s > 0) state.counters["bytes_per_virtual_s"] = bytes / virtual_s;
    if(wall_s > 0) state.counters["bytes_per_wall_s"] = bytes / wall_s;
}

void BM_StorageSequentialWrite8MiB(benchmark::State& state) {
    sequential(state, true);
}
void BM_StorageSequentialRead8MiB(benchmark::State& state) {
    sequential(state, false);
}
BENCHMARK(BM_StorageSequentialWrite8MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_StorageSequentialRead8MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
