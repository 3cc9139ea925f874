// A 1 MiB random image through a whole SiWx917 session at 921600 baud: virtual time against the line's
// physical floor, and wall time.
#include "sl_updater_fixture.h"

#include <benchmark/benchmark.h>



namespace {

constexpr uint32_t kBaud = 921600;
constexpr size_t kImageSize = 1 << 20;

class BenchSession : public SlUpdaterFixture {
public:
    void TestBody() override {}
    void set_up() { SetUp(); }
    void tear_down() { TearDown(); }
    using SlUpdaterFixture::mcu_tx;
    using SlUpdaterFixture::model;
    using SlUpdaterFixture::put_file;
    using SlUpdaterFixture::run;
};

void BM_SlUpdaterSession1MiB(benchmark::State& state) {
    std::vector<uint8_t> image = sl_random_bytes(kImageSize, 1);
    double virtual_s = 0, transfer_s = 0, wire_floor_s = 0, file_floor_s = 0;
    bool ok = true;
    for(auto _ : state) {
        state.PauseTiming();
        BenchSession session;
        session.set_up();
        session.put_file("nwp.rps", image);
        state.ResumeTiming();
        uint64_t start_ns = 0, end_ns = 0;
        bool result = false;
        CoreRun run = session.run([&](SlUpdater* updater) {
            start_ns = sim::now_ns();
            result = sl_updater_run(updater, "/ext/nwp.rps", true, 30, 0);
            end_ns = sim::now_ns();
        });
        state.PauseTiming();
        ok = ok && result && run.result.reason == sim::StopReason::Returned && session.model().radio_stack_image() &&
             *session.model().radio_stack_image() == image;
        virtual_s = double(end_ns - start_ns) / 1e9;
        // Everything from the first Kermit packet mark on went out at the full rate.
        size_t wire = 0;
        uint64_t first_packet_ns = 0;
        for(const SlLineByte& b : session.mcu_tx) {
            if(wire == 0 && b.byte == 0x01) first_packet_ns = b.at_ns;
            if(wire > 0 || b.byte == 0x01) wire++;
        }
        if(!session.mcu_tx.empty()) transfer_s = double(session.mcu_tx.back().at_ns - first_packet_ns) / 1e9;
        wire_floor_s = double(wire) * 10 / kBaud;
        file_floor_s = double(kImageSize) * 10 / kBaud;
        session.tear_down();
        state.ResumeTiming();
    }
    if(!ok) state.SkipWithError("session failed or the image differs");
    // The session also holds the menu dialogue and the SiWx917's install (2 virtual seconds).
    state.counters["virtual_s"] = virtual_s;
    state.counters["transfer_s"] = transfer_s;
    state.counters["wire_floor_s"] = wire_floor_s;
    state.counters["file_floor_s"] = file_floor_s;
    state.counters["transfer_vs_wire_floor"] = transfer_s / wire_floor_s;
}
BENCHMARK(BM_SlUpdaterSession1MiB)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
