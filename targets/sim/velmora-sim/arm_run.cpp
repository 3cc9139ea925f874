#include "arm_run.h"

#include "dma_windows.h"
#include "regs/memory_map.h"
#include "sim_core.h"

#include <array>
#include <cstdio>
#include <utility>

namespace velmora_sim {

namespace {

// Code runs at most this long before the models get their turn, when no device event is due sooner.
constexpr uint64_t kMaxSliceNs = 1'000'000;
constexpr int kDeviceLines = 126; // the STM32U5's interrupt lines

sim::arm::ArmCore* g_core = nullptr;

// The virtual core's NVIC takes each device line at once and hands it to the emulated core's NVIC,
// which decides, by the image's own enables, priorities and masks, when it is taken.
template <int Line> void forward_line() {
    if(g_core) g_core->set_irq_pending(Line);
}
template <int... Lines> constexpr std::array<sim::IrqHandler, sizeof...(Lines)> forwarders(std::integer_sequence<int, Lines...>) {
    return {&forward_line<Lines>...};
}
constexpr auto kForwarders = forwarders(std::make_integer_sequence<int, kDeviceLines>());

uint8_t* system_memory(uint32_t address) { return g_core ? g_core->host_pointer(address) : nullptr; }

[[noreturn]] void stop_with(int code, const char* what, sim::arm::ArmCore& core) {
    std::fflush(stdout);
    std::fprintf(stderr, "velmora-sim: the ARM core stopped: %s (pc 0x%08X)\n", what, core.reg(15));
    std::fflush(stderr);
    sim::halt(code);
}

} // namespace

class ArmImageRun::BoardBus : public sim::arm::PeripheralBus {
public:
    BoardBus(ArmImageRun& run) : run_(run) {}
    uint32_t read(uint32_t address, unsigned width) override {
        run_.sync_time();
        return run_.board_.access_read(address, width, address >= kPeripheralStart);
    }
    void write(uint32_t address, uint32_t value, unsigned width) override {
        run_.sync_time();
        run_.board_.access_write(address, value, width, address >= kPeripheralStart);
    }

private:
    static constexpr uint32_t kPeripheralStart = 0x40000000;
    ArmImageRun& run_;
};

ArmImageRun::ArmImageRun(sim::Board& board) : board_(board) {}

ArmImageRun::~ArmImageRun() {
    if(g_core == core_) g_core = nullptr;
}

bool ArmImageRun::load(const std::string& elf_path, std::string* error) {
    if(!sim::arm::load_elf_file(elf_path, &image_, error)) {
        *error = elf_path + ": " + *error;
        return false;
    }
    auto vectors = image_.symbols.find("g_pfnVectors");
    if(vectors != image_.symbols.end()) vector_table_ = vectors->second;
    return true;
}

void ArmImageRun::sync_time() {
    // Instructions become time at the clock the image has set up now.
    uint64_t hz = board_.rcc().sysclk_hz();
    uint64_t cycles = core_->cycles();
    uint64_t scaled = (cycles - synced_cycles_) * 1'000'000'000ull + remainder_;
    synced_cycles_ = cycles;
    remainder_ = scaled % hz;
    if(scaled / hz != 0) sim::consume_ns(scaled / hz);
}

void ArmImageRun::boot() {
    if(!bus_) bus_ = std::make_unique<BoardBus>(*this);
    sim::arm::ArmCoreConfig config;
    // Flash and OTP are the board's models (the flash controller changes them); only SRAM is the
    // emulator's own memory.
    config.memory = {{0x20000000u, 0x00280000u}};
    config.bus_ranges.push_back({TAVO_FLASH_BASE, board_.flash().size_bytes()});
    config.bus_ranges.push_back({TAVO_OTP_BASE, 0x1000u});
    if(core_) earlier_instructions_ += core_->instructions();
    // A previous run may have stopped inside the emulator (a halt or reset taken in a register
    // model), so its core is left as it is.
    core_ = new sim::arm::ArmCore(config, bus_.get());
    g_core = core_;
    sim::DmaWindows::set_system_memory(&system_memory);
    synced_cycles_ = 0;
    remainder_ = 0;
    std::string error;
    if(!core_->load(image_, &error)) stop_with(3, error.c_str(), *core_);
    core_->reset(vector_table_);
    core_->on_system_reset_request = [this] {
        sync_time();
        board_.scb().write(0x0C, 0x05FA0004, 4);
    };
    for(int line = 0; line < kDeviceLines; line++) {
        sim::nvic_set_handler(line, kForwarders[size_t(line)]);
        sim::nvic_set_priority(line, 0);
        sim::nvic_enable(line);
    }
    for(;;) {
        uint64_t now = sim::now_ns();
        uint64_t next = std::min(sim::next_event_ns(), now + kMaxSliceNs);
        uint64_t slice_ns = next > now ? next - now : 1;
        uint64_t hz = board_.rcc().sysclk_hz();
        uint64_t slice_cycles = std::max<uint64_t>(1, slice_ns * hz / 1'000'000'000ull);
        sim::arm::ArmStop stop = core_->run(core_->cycles() + slice_cycles);
        sync_time();
        switch(stop) {
        case sim::arm::ArmStop::Limit:
        case sim::arm::ArmStop::Sleeping:
            // Events due now run here; a sleeping core whose slice ended exactly at one needs time to move.
            if(sim::now_ns() < next) sim::consume_ns(next - sim::now_ns());
            else sim::scheduling_point();
            break;
        case sim::arm::ArmStop::Breakpoint: stop_with(2, "breakpoint", *core_);
        case sim::arm::ArmStop::Lockup: stop_with(2, core_->error().c_str(), *core_);
        case sim::arm::ArmStop::Error: stop_with(3, core_->error().c_str(), *core_);
        }
    }
}

std::string default_arm_image() { return VELMORA_ARM_IMAGE; }

} // namespace velmora_sim
