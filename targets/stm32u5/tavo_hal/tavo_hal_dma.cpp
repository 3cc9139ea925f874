#include "tavo_hal_dma.h"

#include "cpu.h"
#include "regs/gpdma.h"
#include "tavo/core/check.h"
#include "tavo_hal_bus.h"

namespace {

TavoHalGpdmaChannel gpdma_channels[TAVO_HAL_GPDMA_CHANNELS];
TavoHalLpdmaChannel lpdma_channels[TAVO_HAL_LPDMA_CHANNELS];

void reset_channel(DMA_TypeDef* dma, uint32_t channel) {
    dma->CH[channel].CCR = DMA_CCR_RESET;
    dma->CH[channel].CFCR = DMA_CFCR_ALL;
}

bool take_gpdma(uint32_t first, uint32_t last, uint32_t* channel) {
    tavo_check(channel);
    uint32_t irq = tavo_hal_cpu_irq_save();
    bool found = false;
    for(int32_t ch = (int32_t)first; ch >= (int32_t)last; ch--) {
        if(gpdma_channels[ch].allocated) continue;
        TavoHalInterruptId id = (TavoHalInterruptId)(TavoHalInterruptIdGPDMA1Channel0 + ch);
        gpdma_channels[ch].allocated = true;
        gpdma_channels[ch].interrupt_id = id;
        if(tavo_hal_interrupt_isr[id].isr) tavo_hal_interrupt_set_isr(id, nullptr, nullptr);
        reset_channel(GPDMA1, (uint32_t)ch);
        *channel = (uint32_t)ch;
        found = true;
        break;
    }
    tavo_hal_cpu_irq_restore(irq);
    return found;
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
    tavo_check(channel < TAVO_HAL_GPDMA_CHANNELS);
    uint32_t irq = tavo_hal_cpu_irq_save();
    tavo_check(gpdma_channels[channel].allocated);
    reset_channel(GPDMA1, channel);
    gpdma_channels[channel].allocated = false;
    tavo_hal_cpu_irq_restore(irq);
}

TavoHalInterruptId tavo_hal_dma_get_gpdma_interrupt_id(uint32_t channel) {
    tavo_check(channel < TAVO_HAL_GPDMA_CHANNELS);
    return (TavoHalInterruptId)(TavoHalInterruptIdGPDMA1Channel0 + channel);
}

bool tavo_hal_dma_allocate_lpdma_channel(uint32_t* channel) {
    tavo_check(channel);
    uint32_t irq = tavo_hal_cpu_irq_save();
    bool found = false;
    for(int32_t ch = TAVO_HAL_LPDMA_CHANNELS - 1; ch >= 0; ch--) {
        if(lpdma_channels[ch].allocated) continue;
        TavoHalInterruptId id = (TavoHalInterruptId)(TavoHalInterruptIdLPDMA1Channel0 + ch);
        lpdma_channels[ch].allocated = true;
        lpdma_channels[ch].interrupt_id = id;
        if(tavo_hal_interrupt_isr[id].isr) tavo_hal_interrupt_set_isr(id, nullptr, nullptr);
        reset_channel(LPDMA1, (uint32_t)ch);
        *channel = (uint32_t)ch;
        found = true;
        break;
    }
    tavo_hal_cpu_irq_restore(irq);
    return found;
}

void tavo_hal_dma_free_lpdma_channel(uint32_t channel) {
    tavo_check(channel < TAVO_HAL_LPDMA_CHANNELS);
    uint32_t irq = tavo_hal_cpu_irq_save();
    tavo_check(lpdma_channels[channel].allocated);
    reset_channel(LPDMA1, channel);
    lpdma_channels[channel].allocated = false;
    tavo_hal_cpu_irq_restore(irq);
}

TavoHalInterruptId tavo_hal_dma_get_lpdma_interrupt_id(uint32_t channel) {
    tavo_check(channel < TAVO_HAL_LPDMA_CHANNELS);
    return (TavoHalInterruptId)(TavoHalInterruptIdLPDMA1Channel0 + channel);
}
