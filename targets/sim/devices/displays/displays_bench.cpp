// Front-frame encoding, and one frame through the image's encoders and drivers into both panel models
// until each yields its picture (frames per wall second).
#include "led_chain_model.h"
#include "ssd1320_model.h"

#include "back_display_frame.h"
#include "front_display_encode.h"
#include "ssd1320.h"
#include "ssd1320_bus.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {
// The driver's bus hooks below forward every byte to this model.
sim::Ssd1320Model* chip;
// Holds the last data/command level the driver set; each transmitted byte is tagged with it.
bool data_mode = false;
} // namespace

extern "C" void ssd1320_bus_init_pins(void) {}
// The driver's supply switch turns the model's panel supply on or off.
extern "C" void ssd1320_bus_set_supply(bool on) { chip->set_supply(on); }
extern "C" void ssd1320_bus_set_data_mode(bool data) { data_mode = data; }
extern "C" void ssd1320_bus_acquire(void) {}
extern "C" void ssd1320_bus_release(void) {}
// Bytes go to the model one at a time under the current data/command level, as the attachment
// feeds them from SPI1.
extern "C" void ssd1320_bus_tx(const uint8_t* data, size_t size) {
    for(size_t i = 0; i < size; i++) chip->write(data_mode, data[i]);
}
// Delays return at once, so the driver's init and draw cost no wall time here.
extern "C" void ssd1320_bus_delay_ms(uint32_t) {}

namespace {

// The frame is deterministic and non-repeating per byte: for index i the byte is (i*31 + i/7) mod
// 256, so i = 8 gives 248 + 1 = 249.
std::vector<uint8_t> test_frame(size_t size) {
    std::vector<uint8_t> frame(size);
    for(size_t i = 0; i < size; i++) frame[i] = uint8_t(i * 31 + i / 7);
    return frame;
}

// The gamma table and the index table are filled once per benchmark, outside the timed loop.
struct FrontTables {
    std::array<uint16_t, 256> gamma{};
    std::array<uint16_t, FRONT_DISPLAY_SLOTS> index{};
    FrontTables() {
        front_display_gamma_fill(gamma.data(), 100);
        front_display_index_lut_fill(index.data());
    }
};

void BM_FrontFrameEncode(benchmark::State& state) {
    FrontTables t;
    const std::vector<uint8_t> frame = test_frame(FRONT_DISPLAY_FRAME_SIZE);
    std::vector<uint8_t> stream(FRONT_DISPLAY_STREAM_SIZE);
    for(auto _ : state) {
        front_display_encode_frame(stream.data(), frame.data(), t.gamma.data(), t.index.data());
        benchmark::DoNotOptimize(stream.data());
    }
    // Iterations are reported as a rate, which reads directly as frames per wall second.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrontFrameEncode);

void BM_FrameThroughBothPanelModels(benchmark::State& state) {
    FrontTables t;
    sim::LedChainModel chain;
    // Each init register write is sent as its own stream, as a complete transfer the chain takes
    // in.
    for(const LedDriverRegisterWrite& w : front_display_init_registers) {
        std::array<uint8_t, FRONT_DISPLAY_REG_WRITE_SIZE> buf{};
        front_display_encode_reg_write(buf.data(), w.cmd, w.data);
        for(uint8_t b : buf) chain.byte(b);
        chain.end_of_stream();
    }
    // Row selects and scanning are set so the chain can form a picture from each frame.
    for(unsigned i = 0; i < FRONT_DISPLAY_SCAN_LINES; i++) chain.set_row_select(i, front_display_scan_order[i]);
    chain.set_scanning(true);
    sim::Ssd1320Model back;
    // The pointer is set before ssd1320_init, because init already talks through the bus hooks.
    chip = &back;
    ssd1320_init();

    const std::vector<uint8_t> front_frame = test_frame(FRONT_DISPLAY_FRAME_SIZE);
    const std::vector<uint8_t> back_frame = test_frame(BACK_DISPLAY_L8_SIZE);
    std::vector<uint8_t> stream(FRONT_DISPLAY_STREAM_SIZE);
    std::vector<uint8_t> packed(BACK_DISPLAY_PACKED_SIZE);
    // Each iteration runs one full front stream and one packed back frame through the driver, then
    // forces both images.
    for(auto _ : state) {
        front_display_encode_frame(stream.data(), front_frame.data(), t.gamma.data(), t.index.data());
        for(uint8_t b : stream) chain.byte(b);
        chain.end_of_stream();
        benchmark::DoNotOptimize(chain.rgb_image());
        back_display_pack(packed.data(), back_frame.data());
        ssd1320_draw(packed.data());
        benchmark::DoNotOptimize(back.grey_image());
    }
    // Cleared so no hook can reach the model after it goes out of scope.
    chip = nullptr;
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameThroughBothPanelModels);

} // namespace

BENCHMARK_MAIN();
