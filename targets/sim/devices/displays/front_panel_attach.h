#pragma once
// The front panel on the virtual board: OCTOSPI1 (dual-line indirect writes into the LED driver chain),
// the scan-line timer TIM5 with its channel-1 compare interrupt and trigger output, the grey-scale
// clock timer TIM8, the row-select port SPI2, and the two GPDMA1 channels the image points at them
// (hardware request 40 for the octo-SPI upload, request 9 paced by trigger 46 for the row-select
// bytes). The chain model gets the bit stream, the row-select table once per scan cycle and whether
// the scan stage runs; its image is checked whenever one of these may have changed it.
#include "led_chain_model.h"

#include "misc_models.h"
#include "peripheral.h"

#include <array>
#include <cstdint>
#include <memory>

namespace sim {

class Board;

// The bus address the image's display_dma_address() hands out for `buffer`, and back.
uint32_t display_dma_bus_address(const void* buffer);
uint8_t* display_dma_host_pointer(uint32_t bus_address);

class FrontPanelAttachment {
public:
    FrontPanelAttachment(Board& board, LedChainModel& chain);
    ~FrontPanelAttachment();
    FrontPanelAttachment(const FrontPanelAttachment&) = delete;
    FrontPanelAttachment& operator=(const FrontPanelAttachment&) = delete;

    static constexpr uint64_t kTimerClockHz = 160'000'000;
    static constexpr uint64_t kOctospiKernelHz = 160'000'000;
    static constexpr int kTim5Irq = 48;

    uint32_t uploads() const { return uploads_; }
    uint32_t scan_cycles() const { return scan_cycles_; }

    // Register-level behaviour, for the peripheral blocks below.
    void octospi_data(uint32_t value, unsigned width);
    void dma_channel_enabled(unsigned channel);
    void tim5_changed();

private:
    class Octospi;
    class Tim5;
    class Tim8;
    class Octospim;

    uint64_t line_ns() const;
    void upload_done(unsigned channel, uint32_t source, uint32_t count);
    void scan_cycle();
    void schedule_compare();
    void update_scanning();

    Board& board_;
    LedChainModel& chain_;
    std::unique_ptr<Octospi> octospi_;
    std::unique_ptr<Tim5> tim5_;
    std::unique_ptr<Octospim> octospim_;
    std::unique_ptr<Tim8> tim8_;
    SpiModel spi2_;
    std::shared_ptr<bool> alive_;
    uint64_t tim5_start_ns_ = 0;
    bool tim5_running_ = false;
    bool scanning_ = false;
    bool view_changed_ = false;
    std::array<uint8_t, LedChainModel::kLines> row_select_{};
    uint64_t cycle_event_ = 0, compare_event_ = 0;
    uint32_t uploads_ = 0, scan_cycles_ = 0;
    int enable_watch_ = -1;
};

} // namespace sim
