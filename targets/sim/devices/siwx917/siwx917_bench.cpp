// Kermit transfer of a 1 MiB image from the image's sender into the SiWx917 model at 921600 baud:
// wall time of encoding and decoding, beside the virtual time the link takes and its floors.
#include "siwx917_model.h"
#include "siwx917_test_host.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace sim::siwx917;

void BM_Siwx917KermitTransfer1MiB(benchmark::State& state) {
    constexpr uint32_t kBaud = 921600;
    Bytes file(1 << 20);
    std::mt19937 rng(1);
    for(uint8_t& b : file) b = uint8_t(rng());
    double virtual_s = 0, wire_to_chip = 0, wire_from_chip = 0;
    for(auto _ : state) {
        state.PauseTiming();
        testing::TestHost host;
        bool menu = host.walk_menu(ImageType::RadioStack, '4', kBaud, '0');
        uint64_t start_ns = host.clock().now();
        uint64_t sent_before = host.wire_bytes_sent();
        uint64_t received_before = host.model().bytes_sent();
        state.ResumeTiming();
        testing::KermitOutcome outcome = host.send_file(file);
        state.PauseTiming();
        if(!menu || !outcome.sender_done || host.model().last_received_file() != file) {
            state.SkipWithError("transfer failed");
            break;
        }
        virtual_s = double(host.clock().now() - start_ns) / 1e9;
        wire_to_chip = double(host.wire_bytes_sent() - sent_before);
        wire_from_chip = double(host.model().bytes_sent() - received_before);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["virtual_s"] = virtual_s;
    state.counters["wire_bytes_to_chip"] = wire_to_chip;
    state.counters["wire_bytes_from_chip"] = wire_from_chip;
    // The link cannot beat these: every byte on the wire, or just the file, at 10 bits a byte.
    state.counters["floor_wire_s"] = (wire_to_chip + wire_from_chip) * 10 / kBaud;
    state.counters["floor_file_s"] = double(file.size()) * 10 / kBaud;
}
BENCHMARK(BM_Siwx917KermitTransfer1MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
