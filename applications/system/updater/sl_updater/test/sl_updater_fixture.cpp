#include "sl_updater_fixture.h"

#include "image_vectors.h"

#include "siwx917_test_host.h"
#include "tavo/core/record.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/kernel.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_clock.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_resources.h"
#include "tavo_hal_rtc.h"
#include "tavo_hal_serial_control.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// The board's wiring of the SiWx917 lines: PA4 reset (active low), PC7 boot-select (low: boot loader).
constexpr char kResetPort = 'A';
constexpr unsigned kResetPin = 4;
constexpr char kBootSelectPort = 'C';
constexpr unsigned kBootSelectPin = 7;

// Both lines have pull-ups: a pin the MCU does not drive reads high.
bool line_level(sim::PinDrive drive) {
    return drive != sim::PinDrive::Low;
}

void record_progress(SlUpdaterProgressPhase phase, uint8_t percent, void* context) {
    static_cast<std::vector<SlProgress>*>(context)->push_back({phase, percent, sim::now_ns()});
}

} // namespace

std::vector<uint8_t> sl_random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(size);
    for(uint8_t& b : data) b = uint8_t(rng());
    return data;
}

void SlUpdaterFixture::SetUp() {
    BoardFixture::SetUp();
    char tmpl[] = "/tmp/velmora_sl_updater_XXXXXX";
    root_ = mkdtemp(tmpl);
    storage_ = storage_host_alloc(root_.c_str(), nullptr);

    sim::UsartModel& usart = board().serial(sim::SerialPort::Usart2);
    usart.on_tx = [this](uint8_t byte, uint32_t baud) {
        mcu_tx.push_back({byte, sim::now_ns()});
        if(model_) {
            std::optional<uint8_t> read = sim::siwx917::testing::uart_line_read(byte, baud, model_->baud_rate());
            if(read) model_->on_rx_byte(*read, sim::now_ns());
        } else if(on_mcu_byte) {
            on_mcu_byte(byte, baud);
        }
    };
    board().gpio(kResetPort).watch(kResetPin, [this](sim::PinDrive drive) {
        if(model_) model_->set_reset_line(line_level(drive), sim::now_ns());
    });
    board().gpio(kBootSelectPort).watch(kBootSelectPin, [this](sim::PinDrive drive) {
        if(model_) model_->set_boot_select_line(line_level(drive), sim::now_ns());
    });
    attach_model(sim::siwx917::Config{});
}

void SlUpdaterFixture::TearDown() {
    model_.reset();
    storage_host_free(storage_);
    std::system(("rm -rf '" + root_ + "'").c_str());
    BoardFixture::TearDown();
}

void SlUpdaterFixture::attach_model(const sim::siwx917::Config& config) {
    model_.reset();
    model_ = std::make_unique<sim::siwx917::Model>(
        config, sim::siwx917::Model::Hooks{
                    [](uint64_t at, std::function<void()> fn) { return sim::schedule_at(at, std::move(fn)); },
                    [](uint64_t id) { sim::cancel(id); },
                    [this](uint8_t byte, uint32_t baud) {
                        peer_tx.push_back({byte, sim::now_ns()});
                        board().serial(sim::SerialPort::Usart2).receive(byte, baud);
                    },
                });
}

void SlUpdaterFixture::detach_model() {
    model_.reset();
}

void SlUpdaterFixture::put_file(const std::string& name, const std::vector<uint8_t>& data) {
    std::ofstream(root_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

CoreRun SlUpdaterFixture::run(const std::function<void(SlUpdater*)>& body, uint64_t time_limit_ns) {
    return core_run(
        [&] {
            // The parts of the start-up the session's drivers need: the full-speed clock tree (the
            // kernel keeps its own tick here), bus clocks, DMA channels, pins, interrupt vectors and the
            // serial control.
            tavo_hal_cortex_init_early();
            tavo_hal_clock_init_early();
            tavo_hal_bus_init_early();
            tavo_hal_dma_init_early();
            tavo_hal_resources_init_early();
            tavo_hal_rtc_init_early();
            tavo_hal_clock_init();
            install_image_vectors();
            tavo_hal_interrupt_init();
            tavo_hal_serial_control_init();
            tavo_record_create(RECORD_STORAGE, storage_);
            SlUpdater* updater = sl_updater_alloc();
            sl_updater_set_progress_callback(updater, record_progress, &progress);
            body(updater);
            sl_updater_free(updater);
            // The SiWx917 boots for a while after its reset: let it finish, so that tests see what it
            // came up in.
            tavo_delay_ms(200);
        },
        nullptr, time_limit_ns);
}

void SlUpdaterFixture::peer_send(const std::string& text, uint32_t baud) {
    uint64_t at = std::max(sim::now_ns(), peer_free_ns_);
    for(char c : text) {
        at += sim::siwx917::byte_time_ns(baud);
        uint8_t byte = uint8_t(c);
        sim::schedule_at(at, [this, byte, baud] {
            peer_tx.push_back({byte, sim::now_ns()});
            board().serial(sim::SerialPort::Usart2).receive(byte, baud);
        });
    }
    peer_free_ns_ = at;
}

std::vector<uint8_t> SlUpdaterFixture::menu_answers() const {
    std::vector<uint8_t> answers;
    for(const SlLineByte& b : mcu_tx) {
        if(b.byte == 0x01) break;
        answers.push_back(b.byte);
    }
    return answers;
}

void SlUpdaterFixture::in_fresh_image(const std::function<void()>& body) {
    // For looking at one case in a debugger or with its failure messages: run it in this process.
    if(std::getenv("SL_UPDATER_TEST_INLINE")) {
        body();
        return;
    }
    EXPECT_EXIT(
        {
            // The parent shows only the child's standard error: failures go there too.
            dup2(2, 1);
            body();
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
