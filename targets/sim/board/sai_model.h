#pragma once
// SAI1: registers kept as written; block A, a master transmitter fed by GPDMA1 on its request line
// (36), plays a DMA block at the frame rate its master clock divider gives: half transfer and transfer
// complete come when the block is half and wholly played. A channel on another request starves.
#include "clock_model.h"
#include "misc_models.h"
#include "peripheral.h"

#include <cstdint>
#include <memory>

namespace sim {

class Sai1Model : public RegisterFile {
public:
    static constexpr unsigned kBlockARequest = 36;
    Sai1Model(DmaModel& dma, RccModel& rcc);
    ~Sai1Model() override;
    Sai1Model(const Sai1Model&) = delete;
    Sai1Model& operator=(const Sai1Model&) = delete;
    void reset() override;
    // Frames (two 16-bit slots) per second of block A from SAI1's kernel clock; 0 without a clock.
    uint64_t frame_hz() const;

private:
    void channel_enabled(unsigned channel);
    void play(unsigned channel, uint32_t bytes, bool second_half);
    bool transmitting() const;
    DmaModel& dma_;
    RccModel& rcc_;
    int watch_ = -1;
    std::shared_ptr<uint64_t> generation_;
};

} // namespace sim
