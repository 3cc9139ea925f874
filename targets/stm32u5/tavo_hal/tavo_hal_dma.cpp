/*
 * Keeps one record per GPDMA1 and LPDMA1 channel saying whether it is taken and which interrupt it
 * uses. Allocation runs with interrupts masked, scans from the highest channel of a range
 * downward, drops any handler still set on that channel's interrupt and resets the channel before
 * handing it out. Freeing resets the channel and then marks it free. Standard GPDMA channels come
 * from 11..0 and 2D ones from 15..12, so one kind never takes the other's. The bus clocks from
 * tavo_hal_dma_init_early must be on before any channel register is touched.
 */
#include "tavo_hal_dma.h"

#include "tavo/core/cpu.h"
#include "regs/gpdma.h"
#include "tavo/core/check.h"
#include "tavo_hal_bus.h"

namespace {

// Zero-initialised, so every channel starts free.
TavoHalGpdmaChannel gpdma_channels[TAVO_HAL_GPDMA_CHANNELS];
TavoHalLpdmaChannel lpdma_channels[TAVO_HAL_LPDMA_CHANNELS];

// A channel suspends once its ongoing single or burst transfer ends: a few bus cycles.
constexpr uint32_t kSuspendPolls = 10000;

// A disabled channel goes straight to reset; an enabled one is suspended first and polled up to
// kSuspendPolls times, returning false without the reset if SUSPF never shows.
bool stop_channel(DMA_Channel_TypeDef& ch) {
    if(ch.CCR & DMA_CCR_EN) {
        ch.CCR |= DMA_CCR_SUSP;
        uint32_t polls = 0;
        while(!(ch.CSR & DMA_CSR_SUSPF)) {
            if(++polls == kSuspendPolls) return false;
        }
    }
    ch.CCR = DMA_CCR_RESET;
    ch.CFCR = DMA_CFCR_ALL;
    return true;
}

void reset_channel(DMA_TypeDef* dma, uint32_t channel) {
    // Inside allocation and free a channel that will not suspend is a failed check, not a return
    // value.
    tavo_check(stop_channel(dma->CH[channel]));
}

// Both controllers keep the same channel record: take the highest free channel from `first` down to
// `last`, with its interrupt handler cleared and the channel reset.
template <typename Channel>
bool take_channel(Channel* channels, DMA_TypeDef* dma, TavoHalInterruptId channel0_id, uint32_t first, uint32_t last,
                  uint32_t* channel) {
    tavo_check(channel);
    // Masking interrupts keeps two callers from taking the same channel.
    uint32_t irq = tavo_cpu_irq_save();
    bool found = false;
    // Signed, so a range ending at 0 stops: after channel 0, ch becomes -1 and the loop ends.
    for(int32_t ch = (int32_t)first; ch >= (int32_t)last; ch--) {
        if(channels[ch].allocated) continue;
        TavoHalInterruptId id = (TavoHalInterruptId)(channel0_id + ch);
        channels[ch].allocated = true;
        channels[ch].interrupt_id = id;
        // A handler left by an earlier owner is cleared so the new owner's interrupt does not
        // reach it.
        if(tavo_hal_interrupt_isr[id].isr) tavo_hal_interrupt_set_isr(id, nullptr, nullptr);
        reset_channel(dma, (uint32_t)ch);
        *channel = (uint32_t)ch;
        found = true;
        break;
    }
    tavo_cpu_irq_restore(irq);
    return found;
}

template <typename Channel> void free_channel(Channel* channels, uint32_t count, DMA_TypeDef* dma, uint32_t channel) {
    tavo_check(channel < count);
    uint32_t irq = tavo_cpu_irq_save();
    // Freeing a channel twice fails this check.
    tavo_check(channels[channel].allocated);
    // Reset before the flag is cleared, so the next owner never gets a running channel.
    reset_channel(dma, channel);
    channels[channel].allocated = false;
    tavo_cpu_irq_restore(irq);
}

bool take_gpdma(uint32_t first, uint32_t last, uint32_t* channel) {
    return take_channel(gpdma_channels, GPDMA1, TavoHalInterruptIdGPDMA1Channel0, first, last, channel);
}

} // namespace

void tavo_hal_dma_init_early(void) {
    tavo_hal_bus_enable(TavoHalBusGPDMA1);
    tavo_hal_bus_enable(TavoHalBusLPDMA1);
}

void tavo_hal_dma_deinit_early(void) {
    tavo_hal_bus_disable(TavoHalBusGPDMA1);
    tavo_hal_bus_disable(TavoHalBusLPDMA1);
}

bool tavo_hal_dma_allocate_gpdma_channel(uint32_t* channel) {
    return take_gpdma(11, 0, channel);
}

bool tavo_hal_dma_allocate_gpdma_2d_channel(uint32_t* channel) {
    return take_gpdma(15, 12, channel);
}

void tavo_hal_dma_free_gpdma_channel(uint32_t channel) {
    free_channel(gpdma_channels, TAVO_HAL_GPDMA_CHANNELS, GPDMA1, channel);
}

bool tavo_hal_dma_gpdma_channel_stop(uint32_t channel) {
    tavo_check(channel < TAVO_HAL_GPDMA_CHANNELS);
    return stop_channel(GPDMA1->CH[channel]);
}

TavoHalInterruptId tavo_hal_dma_get_gpdma_interrupt_id(uint32_t channel) {
    tavo_check(channel < TAVO_HAL_GPDMA_CHANNELS);
    return (TavoHalInterruptId)(TavoHalInterruptIdGPDMA1Channel0 + channel);
}

bool tavo_hal_dma_allocate_lpdma_channel(uint32_t* channel) {
    // LPDMA1 has 4 channels: the scan runs 3 down to 0.
    return take_channel(lpdma_channels, LPDMA1, TavoHalInterruptIdLPDMA1Channel0, TAVO_HAL_LPDMA_CHANNELS - 1, 0, channel);
}

void tavo_hal_dma_free_lpdma_channel(uint32_t channel) {
    free_channel(lpdma_channels, TAVO_HAL_LPDMA_CHANNELS, LPDMA1, channel);
}

TavoHalInterruptId tavo_hal_dma_get_lpdma_interrupt_id(uint32_t channel) {
    tavo_check(channel < TAVO_HAL_LPDMA_CHANNELS);
    return (TavoHalInterruptId)(TavoHalInterruptIdLPDMA1Channel0 + channel);
}
