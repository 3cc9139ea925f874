#pragma once
// Wiring of the display chip models to the virtual board, and the --screens recorder.
#include "led_chain_model.h"
#include "ssd1320_model.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class Board;

// The SSD1320 on SPI1: chip select PA6 and data/command PC4 as the port drives them, panel supply
// enable PC0, frame sync FR into PC5 (a short high pulse once per refresh, from the first refresh
// period on). Detaches (SPI1 hook, FR events) when destroyed.
class Ssd1320Attachment {
public:
    Ssd1320Attachment(Board& board, Ssd1320Model& model);
    ~Ssd1320Attachment();
    Ssd1320Attachment(const Ssd1320Attachment&) = delete;
    Ssd1320Attachment& operator=(const Ssd1320Attachment&) = delete;

    static constexpr uint64_t kFrPulseNs = 20'000;
    uint64_t fr_pulses() const { return *pulses_; }

private:
    void schedule_refresh();
    Board& board_;
    Ssd1320Model& model_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<uint64_t> pulses_;
    uint64_t event_ = 0;
};

// Writes "front_<virtual seconds>.png" / "back_<virtual seconds>.png" into `dir` each time a panel
// model reports a new image (either model may be null). The recorder must outlive neither model.
class ScreenRecorder {
public:
    ScreenRecorder(const std::string& dir, LedChainModel* front, Ssd1320Model* back);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;
    unsigned written() const { return written_; }

    // The file name for a panel picture taken at `ns` of virtual time.
    static std::string file_name(const char* panel, uint64_t ns);

private:
    std::string dir_;
    LedChainModel* front_;
    Ssd1320Model* back_;
    unsigned written_ = 0;
};

} // namespace sim
