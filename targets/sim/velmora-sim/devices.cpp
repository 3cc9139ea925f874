/*
 * Builds the chip models that surround the virtual board and connects them to its serial port,
 * GPIO pins and the simulator's scheduler. create() parses the SiWx917 section and the power
 * scenario before anything is built, and only then calls the private constructor. The constructor
 * builds the models with hooks into the scheduler and the board, then wires them. Because the
 * wiring captures `this`, the destructor unhooks USART2 and detaches the power models. dump()
 * writes the models' and board's state as files.
 */
#include "devices.h"

#include "scenario.h"
#include "siwx917_scenario.h"
#include "siwx917_state.h"

#include "../core/sim_core.h"

#include <fstream>

namespace velmora_sim {

namespace {

// Board wiring of the SiWx917 lines.
constexpr char kSiwxResetPort = 'A';
constexpr unsigned kSiwxResetPin = 4;
constexpr char kSiwxBootSelectPort = 'C';
constexpr unsigned kSiwxBootSelectPin = 7;

// The lines have pull-ups: a pin the MCU does not drive reads high.
bool line_level(sim::PinDrive drive) {
    // Only an actively low pin reads low; every other drive state reads high.
    return drive != sim::PinDrive::Low;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size, std::string* error) {
    // trunc replaces any earlier file of that name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // A failed open and a failed write both leave the stream failed, and both are reported only by
    // path.
    if(!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<BoardDevices> BoardDevices::create(sim::Board& board, const Scenario& scenario, std::string* error) {
    sim::siwx917::Config siwx917;
    // The section is optional; when it is absent, the model runs with a default Config.
    if(const cJSON* section = scenario.section("siwx917")) {
        if(!sim::siwx917::config_from_json(section, siwx917, *error)) {
            *error = "siwx917: " + *error;
            return nullptr;
        }
    }
    sim::PowerScenario power;
    // The power parser reads from the scenario's root, not from a single named section.
    if(!sim::power_scenario_parse(scenario.root(), &power, error)) return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<BoardDevices>(new BoardDevices(board, std::move(siwx917), std::move(power)));
}

BoardDevices::BoardDevices(sim::Board& board, sim::siwx917::Config siwx917, sim::PowerScenario power) : board_(board) {
    // The model schedules and cancels through the simulator core. Its transmitted bytes enter
    // USART2's receiver, tagged with the model's baud rate.
    siwx917_ = std::make_unique<sim::siwx917::Model>(
        std::move(siwx917),
        sim::siwx917::Model::Hooks{
            [](uint64_t at, std::function<void()> fn) { return sim::schedule_at(at, std::move(fn)); },
            [](uint64_t id) { sim::cancel(id); },
            [this](uint8_t byte, uint32_t baud) { board_.serial(sim::SerialPort::Usart2).receive(byte, baud); },
        });
    // Adapts the simulator core to the PD source's environment. Delays are relative to now_ns().
    sim::PdSourceEnv env{
        [] { return sim::now_ns(); },
        [](uint64_t delay, std::function<void()> fn) { return sim::schedule_in(delay, std::move(fn)); },
        [](uint64_t id) { sim::cancel(id); },
    };
    power_ = std::make_unique<sim::PowerDevices>(env, std::move(power));
    displays_ = std::make_unique<sim::DisplayDevices>(board_);
    // Wiring comes after every model exists, because the callbacks reach siwx917_ and power_
    // through `this`.
    wire_siwx917();
    wire_power();
}

BoardDevices::~BoardDevices() {
    // Cleared so USART2 no longer calls into a model that is being destroyed.
    board_.serial(sim::SerialPort::Usart2).on_tx = nullptr;
    power_->detach(board_);
}

void BoardDevices::wire_siwx917() {
    board_.serial(sim::SerialPort::Usart2).on_tx = [this](uint8_t byte, uint32_t baud) {
        // A byte reaches the model only if uart_line_read yields one for the MCU's rate against
        // the model's. For example, a byte sent at 57600 to a model at 115200 can be lost.
        std::optional<sim::UartLineRead> read = sim::uart_line_read(byte, baud, siwx917_->baud_rate());
        if(read) siwx917_->on_rx_byte(read->byte, sim::now_ns());
    };
    board_.gpio(kSiwxResetPort).watch(kSiwxResetPin, [this](sim::PinDrive drive) {
        // Line changes are stamped with the current virtual time.
        siwx917_->set_reset_line(line_level(drive), sim::now_ns());
    });
    board_.gpio(kSiwxBootSelectPort).watch(kSiwxBootSelectPin, [this](sim::PinDrive drive) {
        siwx917_->set_boot_select_line(line_level(drive), sim::now_ns());
    });
}

void BoardDevices::wire_power() {
    power_->attach(board_);
}

void BoardDevices::start() {
    power_->start();
    displays_->start();
}

bool BoardDevices::dump(const std::string& dir, std::string* error) const {
    using sim::siwx917::ImageType;
    // Slot 0 is written only when it holds an image. Writing stops at the first failure, and files
    // already written stay in place.
    if(const sim::siwx917::Bytes* radio = siwx917_->slot_image(ImageType::RadioStack, 0)) {
        if(!write_file(dir + "/siwx917_radio_stack.bin", radio->data(), radio->size(), error)) return false;
    }
    if(const sim::siwx917::Bytes* app = siwx917_->slot_image(ImageType::Application, 1)) {
        if(!write_file(dir + "/siwx917_application.bin", app->data(), app->size(), error)) return false;
    }
    const std::string state = sim::siwx917::state_json(*siwx917_);
    if(!write_file(dir + "/siwx917_state.json", reinterpret_cast<const uint8_t*>(state.data()), state.size(), error)) {
        return false;
    }
    const auto& sram = board_.backup_sram().contents();
    if(!write_file(dir + "/backup_sram.bin", sram.data(), sram.size(), error)) return false;
    const auto& otp = board_.flash().otp();
    if(!write_file(dir + "/otp.bin", otp.data(), otp.size(), error)) return false;
    return displays_->dump(dir, error);
}

} // namespace velmora_sim
