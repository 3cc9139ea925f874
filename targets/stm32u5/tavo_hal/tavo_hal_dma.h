#pragma once
// GPDMA and LPDMA channel allocation.
#include "tavo_hal_interrupt.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVO_HAL_GPDMA_CHANNELS 16U
#define TAVO_HAL_LPDMA_CHANNELS 4U

typedef struct {
    bool allocated;
    TavoHalInterruptId interrupt_id;
} TavoHalGpdmaChannel;

typedef struct {
    bool allocated;
    TavoHalInterruptId interrupt_id;
} TavoHalLpdmaChannel;

void tavo_hal_dma_init_early(void);
void tavo_hal_dma_deinit_early(void);
// Takes the highest free standard channel (11 down to 0); false when none is free.
bool tavo_hal_dma_allocate_gpdma_channel(uint32_t* channel);
// Channels 15 down to 12 (those with 2D addressing).
bool tavo_hal_dma_allocate_gpdma_2d_channel(uint32_t* channel);
void tavo_hal_dma_free_gpdma_channel(uint32_t channel);
TavoHalInterruptId tavo_hal_dma_get_gpdma_interrupt_id(uint32_t channel);
// Stops a GPDMA1 channel, running or not, and leaves it reset with its flags clear, ready to be set up
// again. The controller ignores a reset of a channel that is still transferring, and its transfer
// registers may not change while it is enabled: a running channel is suspended first. False when the
// channel does not suspend (a fault of the controller); it is then left as it was.
bool tavo_hal_dma_gpdma_channel_stop(uint32_t channel);
bool tavo_hal_dma_allocate_lpdma_channel(uint32_t* channel);
void tavo_hal_dma_free_lpdma_channel(uint32_t channel);
TavoHalInterruptId tavo_hal_dma_get_lpdma_interrupt_id(uint32_t channel);

#ifdef __cplusplus
}
#endif
