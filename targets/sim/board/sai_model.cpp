#include "sai_model.h"

#include "../core/sim_core.h"
#include "regs/gpdma.h"
#include "regs/rcc.h"
#include "regs/system.h"

namespace sim {

namespace {
constexpr uint32_t kCr1A = 0x04;
constexpr uint32_t kCcr = 0x14, kCtr2 = 0x44, kCbr1 = 0x48;
constexpr uint32_t kRccCcipr2 = 0xE4;
constexpr uint32_t kSai1SelPll3P = 1, kSai1SelPll1P = 2;
constexpr uint64_t kMckPerFrame = 256;
constexpr uint32_t kBytesPerFrame = 4; // two 16-bit slots
} // namespace

Sai1Model::Sai1Model(DmaModel& dma, RccModel& rcc)
    : RegisterFile(0x50), dma_(dma), rcc_(rcc), generation_(std::make_shared<uint64_t>(0)) {
    watch_ = dma_.add_enable_watch([this](unsigned channel) { channel_enabled(channel); });
}

Sai1Model::~Sai1Model() {
    (*generation_)++;
    dma_.remove_enable_watch(watch_);
}

void Sai1Model::reset() {
    RegisterFile::reset();
    (*generation_)++;
}

// The kernel clock: PLL3 "P" or PLL1 "P" (the others are not modelled).
uint64_t Sai1Model::frame_hz() const {
    const uint32_t sel = (rcc_.reg(kRccCcipr2) >> RCC_CCIPR2_SAI1SEL_Pos) & 7u;
    const uint32_t cr = rcc_.reg(0x00);
    uint64_t kernel = 0;
    if(sel == kSai1SelPll3P && (cr & RCC_CR_PLL3RDY)) kernel = rcc_.pll_hz(3, 0);
    if(sel == kSai1SelPll1P && (cr & RCC_CR_PLL1RDY)) kernel = rcc_.pll_hz(1, 0);
    const uint32_t div = (reg(kCr1A) & SAI_xCR1_MCKDIV) >> SAI_xCR1_MCKDIV_Pos;
    return kernel / ((div ? div : 1) * kMckPerFrame);
}

bool Sai1Model::transmitting() const {
    const uint32_t cr1 = reg(kCr1A);
    return (cr1 & SAI_xCR1_SAIEN) && (cr1 & SAI_xCR1_DMAEN);
}

// [SAI-1] the request line is what ties a channel to block A: a channel selecting another request is
// not served.
void Sai1Model::channel_enabled(unsigned channel) {
    if((dma_.channel_reg(channel, kCtr2) & DMA_CTR2_REQSEL) != kBlockARequest) return;
    const uint32_t bytes = dma_.channel_reg(channel, kCbr1) & 0xFFFF;
    (*generation_)++; // a block still playing on any channel of this request is over
    play(channel, bytes, false);
}

void Sai1Model::play(unsigned channel, uint32_t bytes, bool second_half) {
    const uint64_t hz = frame_hz();
    if(hz == 0 || bytes == 0) return;
    const uint64_t half_ns = uint64_t(bytes / 2 / kBytesPerFrame) * 1'000'000'000ull / hz;
    const uint64_t generation = *generation_;
    schedule_in(half_ns, [this, alive = generation_, generation, channel, bytes, second_half] {
        if(*alive != generation) return;
        // Suspended, reset or restarted meanwhile, or the block's requests off: nothing more moves.
        if(!dma_.channel_active(channel) || (dma_.channel_reg(channel, kCtr2) & DMA_CTR2_REQSEL) != kBlockARequest ||
           !transmitting()) {
            return;
        }
        if(!second_half) {
            dma_.raise_flags(channel, DMA_CSR_HTF);
            play(channel, bytes, true);
            return;
        }
        dma_.update_channel_reg(channel, kCbr1, dma_.channel_reg(channel, kCbr1) & ~0xFFFFu);
        dma_.update_channel_reg(channel, kCcr, dma_.channel_reg(channel, kCcr) & ~DMA_CCR_EN);
        dma_.raise_flags(channel, DMA_CSR_TCF);
    });
}

} // namespace sim
