/*
 * The SSD1320 model is wired to the virtual board here. SPI1 bytes reach the model only while PA6
 * is low, with PC4 choosing data or command, and each byte is checked against the serial clock
 * limit. PC0 drives the panel supply. A self-rescheduling refresh event pulses FR on PC5.
 * ScreenRecorder hooks both panel models and writes a PNG named after virtual time for each new
 * image.
 */
#include "display_attach.h"

#include "board.h"
#include "model_rules.h"
#include "panel_png.h"
#include "sim_core.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

namespace {
constexpr unsigned kCsPin = 6;     // PA6
constexpr unsigned kSupplyPin = 0; // PC0
constexpr unsigned kDcPin = 4;     // PC4
constexpr unsigned kFrPin = 5;     // PC5
// At most 10 MHz, the bound for rule SSD1320-1.
constexpr uint64_t kMaxSerialClockHz = 10'000'000;

// The panel's rules (README of this folder).
constexpr ModelRule kRuleSerialClock = {
    "SSD1320-1", "the serial clock is at most 10 MHz (a 100 ns cycle, the data sheet's serial timing) while "
                 "the panel is selected"};
} // namespace

Ssd1320Attachment::Ssd1320Attachment(Board& board, Ssd1320Model& model)
    : board_(board), model_(model), alive_(std::make_shared<bool>(true)), pulses_(std::make_shared<uint64_t>(0)) {
    board_.spi1().on_tx = [this](uint8_t byte) {
        // Bytes sent while the panel is not selected are dropped before the clock check, so they
        // never break the rule.
        if(board_.gpio('A').drive(kCsPin) != PinDrive::Low) return;
        if(board_.spi1().sck_hz() > kMaxSerialClockHz) {
            rule_broken(kRuleSerialClock, "SPI1 CFG1", board_.spi1().reg(0x08)); // [SSD1320-1]
        }
        model_.write(board_.gpio('C').drive(kDcPin) == PinDrive::High, byte);
    };
    // The GPIO watch is never removed, so it keeps a copy of the shared flag; once the attachment
    // is destroyed, the flag turns the callback into a no-op.
    std::shared_ptr<bool> alive = alive_;
    board_.gpio('C').watch(kSupplyPin, [this, alive](PinDrive drive) {
        if(*alive) model_.set_supply(drive == PinDrive::High);
    });
    // The model starts in step with PC0's present drive instead of waiting for a change.
    model_.set_supply(board_.gpio('C').drive(kSupplyPin) == PinDrive::High);
    board_.gpio('C').set_external(kFrPin, PinDrive::Low);
    schedule_refresh();
}

// Clearing the flag silences refresh, FR-low and supply callbacks still queued or registered. Only
// the latest refresh event is cancelled outright.
Ssd1320Attachment::~Ssd1320Attachment() {
    *alive_ = false;
    cancel(event_);
    board_.spi1().on_tx = nullptr;
}

void Ssd1320Attachment::schedule_refresh() {
    // Each refresh schedules the next, one refresh period after it. The FR pulse rises at the
    // refresh and falls kFrPulseNs (20 µs) later. The counter is shared, so the lambdas can update
    // it.
    event_ = schedule_in(model_.refresh_period_ns(), [this, alive = alive_, pulses = pulses_]() {
        if(!*alive) return;
        model_.refresh();
        ++*pulses;
        board_.gpio('C').set_external(kFrPin, PinDrive::High);
        schedule_in(kFrPulseNs, [this, alive]() {
            if(*alive) board_.gpio('C').set_external(kFrPin, PinDrive::Low);
        });
        schedule_refresh();
    });
}

ScreenRecorder::ScreenRecorder(const std::string& dir, LedChainModel* front, Ssd1320Model* back)
    : dir_(dir), front_(front), back_(back) {
    if(front_) {
        front_->on_new_image = [this](const std::vector<uint8_t>& rgb) {
            if(write_front_png(dir_ + "/" + file_name("front", now_ns()), rgb)) written_++;
        };
    }
    if(back_) {
        back_->on_new_image = [this](const std::vector<uint8_t>& grey) {
            if(write_back_png(dir_ + "/" + file_name("back", now_ns()), grey)) written_++;
        };
    }
}

ScreenRecorder::~ScreenRecorder() {
    if(front_) front_->on_new_image = nullptr;
    if(back_) back_->on_new_image = nullptr;
}

// Seconds are zero-padded to at least six digits, and nanoseconds to nine. For example, "back" at
// 1'500'000'000 ns gives "back_000001.500000000.png".
std::string ScreenRecorder::file_name(const char* panel, uint64_t ns) {
    char name[64];
    std::snprintf(name, sizeof(name), "%s_%06" PRIu64 ".%09" PRIu64 ".png", panel, ns / 1'000'000'000,
                  ns % 1'000'000'000);
    return name;
}

} // namespace sim
