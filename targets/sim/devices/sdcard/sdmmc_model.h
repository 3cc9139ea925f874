#pragma once
// SDMMC1 of the virtual board: the command path (response kinds, CRC and time-out flags), the data
// path (block size, length, data timer), the internal DMA into image memory, the receive FIFO for
// register reads, interrupt flags and masks, and CMD12 with the command-stop bit. The medium is a
// CardModel; without one every command times out.
#include "../../board/peripheral.h"
#include "../../core/sim_core.h"
#include "sd_card_model.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

// The 32-bit bus address the SDMMC internal DMA sees for a host buffer, and back (see regs/sdmmc.h).
uint32_t dma_bus_address(const void* buffer);
uint8_t* dma_host_pointer(uint32_t bus_address);

class SdmmcModel : public Peripheral {
public:
    static constexpr uint32_t kBase = 0x420C8000;
    static constexpr uint32_t kSize = 0x400;
    static constexpr int kIrq = 78;

    SdmmcModel() { reset(); }
    ~SdmmcModel() override;
    void set_card(CardModel* card) { card_ = card; }
    CardModel* card() const { return card_; }
    // The SDMMC kernel clock as the clock controller gives it (CCIPR2.SDMMCSEL and the PLL settings);
    // a fixed 160 MHz without a source.
    void set_kernel_clock_source(std::function<uint64_t()> source) { kernel_source_ = std::move(source); }
    uint64_t kernel_hz() const { return kernel_source_ ? kernel_source_() : kDefaultKernelHz; }

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, uint32_t value, unsigned width) override;
    void reset() override;

    uint64_t card_clock_hz() const;
    unsigned bus_width() const;

private:
    void start_command(uint32_t cmdr);
    void finish_command(uint32_t cmdr);
    void start_data();
    void finish_dma_data();
    void refill_fifo();
    void abort_data();
    void set_flags(uint32_t flags);
    void update_irq();
    uint64_t clocks_ns(uint64_t clocks) const;

    CardModel* card_ = nullptr;
    static constexpr uint64_t kDefaultKernelHz = 160'000'000;
    std::function<uint64_t()> kernel_source_;
    uint64_t power_on_ns_ = 0;   // when POWER last switched the card supply on
    bool first_command_ = false; // no command since then
    uint32_t power_ = 0, clkcr_ = 0, arg_ = 0, cmdr_ = 0, respcmd_ = 0, resp_[4] = {};
    uint32_t dtimer_ = 0, dlen_ = 0, dctrl_ = 0, dcount_ = 0, sta_ = 0, mask_ = 0, acktimer_ = 0;
    uint32_t idmactrl_ = 0, idmabsize_ = 0, idmabase_ = 0;
    bool data_armed_ = false; // CMDTRANS: the data path starts with the command's response
    std::deque<uint32_t> fifo_;
    std::vector<uint8_t> pending_; // register bytes still with the card
    size_t pending_pos_ = 0;
    EventId cmd_event_ = 0, data_event_ = 0;
};

} // namespace sim
