#pragma once
// The chip models around the virtual board, wired as on the device: the SiWx917 on USART2 with its
// reset (PA4) and boot-select (PC7) lines; the BQ25798 charger on I2C1 with its interrupt line on PC6;
// UCPD1 with the USB PD source on the cable; both display panels. Each reads its section of the scenario.
#include "board.h"
#include "display_devices.h"
#include "power_devices.h"
#include "siwx917_model.h"

#include <memory>
#include <string>

namespace velmora_sim {

class Scenario;

class BoardDevices {
public:
    // Null with `error` set when a scenario section is malformed.
    static std::unique_ptr<BoardDevices> create(sim::Board& board, const Scenario& scenario, std::string* error);
    ~BoardDevices();
    BoardDevices(const BoardDevices&) = delete;
    BoardDevices& operator=(const BoardDevices&) = delete;

    // Starts the scenario's timed events; call once at power-on.
    void start();
    // The models' state as files in `dir`: "siwx917_radio_stack.bin" (slot 0) and
    // "siwx917_application.bin" (slot 1) when the SiWx917 holds them, "siwx917_state.json" (what the
    // co-processor runs and its lines, see siwx917_state.h), "backup_sram.bin", "otp.bin", and the
    // panels' last images "front.png" and "back.png".
    bool dump(const std::string& dir, std::string* error) const;

    sim::siwx917::Model& siwx917() { return *siwx917_; }
    sim::PowerDevices& power() { return *power_; }
    sim::DisplayDevices& displays() { return *displays_; }

private:
    BoardDevices(sim::Board& board, sim::siwx917::Config siwx917, sim::PowerScenario power);
    void wire_siwx917();
    void wire_power();

    sim::Board& board_;
    std::unique_ptr<sim::siwx917::Model> siwx917_;
    std::unique_ptr<sim::PowerDevices> power_;
    std::unique_ptr<sim::DisplayDevices> displays_;
};

} // namespace velmora_sim
