#pragma once
// SiWx917 sessions on the kernel: the virtual board with the SiWx917 model on USART2 and its reset and
// boot-select lines, the storage API over a host folder, and a record of what crossed the line.
#include "board_fixture.h"
#include "kernel_fixture.h"
#include "siwx917_model.h"
#include "sl_updater.h"
#include "storage_host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SlProgress {
    SlUpdaterProgressPhase phase;
    uint8_t percent;
    uint64_t at_ns;
};

struct SlLineByte {
    uint8_t byte;
    uint64_t at_ns;
};

class SlUpdaterFixture : public sim::BoardFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the model (before a run) with one built from `config`.
    void attach_model(const sim::siwx917::Config& config);
    // No model on the line: the test plays the SiWx917 through `on_mcu_byte` and `peer_send`.
    void detach_model();
    sim::siwx917::Model& model() { return *model_; }

    // The hardware layer keeps its ports, DMA channels and the serial control for the life of the image,
    // as on the board: each case runs `body` in a process of its own so that it starts from reset.
    static void in_fresh_image(const std::function<void()>& body);

    // Puts `data` at "/ext/<name>".
    void put_file(const std::string& name, const std::vector<uint8_t>& data);

    // Runs `body` on the kernel in a thread, with the hardware layer started and an SlUpdater allocated
    // on that thread (progress recorded in `progress`); frees it afterwards.
    CoreRun run(const std::function<void(SlUpdater*)>& body, uint64_t time_limit_ns = 600ull * 1'000'000'000ull);

    // Bytes the peer sends to the MCU at `baud`, one frame time apart, starting now.
    void peer_send(const std::string& text, uint32_t baud = 115200);
    // Called for every byte the MCU sends on USART2 when no model is attached.
    std::function<void(uint8_t byte, uint32_t baud)> on_mcu_byte;

    // Everything the MCU sent on USART2, and the reports of the runs.
    std::vector<SlLineByte> mcu_tx;
    std::vector<SlLineByte> peer_tx;
    std::vector<SlProgress> progress;
    // The MCU's bytes before the first Kermit packet mark (the menu answers).
    std::vector<uint8_t> menu_answers() const;

    std::string root_;
    Storage* storage_ = nullptr;
    std::unique_ptr<sim::siwx917::Model> model_;
    uint64_t peer_free_ns_ = 0;
};

std::vector<uint8_t> sl_random_bytes(size_t size, uint32_t seed);
