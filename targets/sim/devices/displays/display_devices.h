#pragma once
// Both panels of the device on the virtual board in one piece, for velmora-sim: the SSD1320 with its
// glass on SPI1 and FR, the LED chain behind OCTOSPI1/TIM5/TIM8/SPI2, the optional --screens
// recorder and the panels' last images for --dump.
#include "display_attach.h"
#include "front_panel_attach.h"
#include "led_chain_model.h"
#include "ssd1320_model.h"

#include <memory>
#include <string>

namespace sim {

class Board;

class DisplayDevices {
public:
    explicit DisplayDevices(Board& board);
    ~DisplayDevices();
    DisplayDevices(const DisplayDevices&) = delete;
    DisplayDevices& operator=(const DisplayDevices&) = delete;

    // Power-on: the panels join the board and the back panel's refresh clock starts.
    void start();
    // A picture of each panel into `dir` whenever it shows a new image (call before start()).
    void record_screens(const std::string& dir);
    // "front.png" and "back.png": what the panels show now. False with `error` set when a file fails.
    bool dump(const std::string& dir, std::string* error) const;

    LedChainModel& front() { return front_; }
    Ssd1320Model& back() { return back_; }

private:
    Board& board_;
    LedChainModel front_;
    Ssd1320Model back_;
    std::unique_ptr<FrontPanelAttachment> front_attachment_;
    std::unique_ptr<Ssd1320Attachment> back_attachment_;
    std::unique_ptr<ScreenRecorder> recorder_;
};

} // namespace sim
