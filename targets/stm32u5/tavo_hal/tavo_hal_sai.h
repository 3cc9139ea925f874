#pragma once
// SAI1 block A as the master transmitter of 44.1 kHz audio frames to the NS4168, fed by one GPDMA
// channel whose half-transfer and transfer-complete events go to a callback.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Ns4168 Ns4168;

// `half` is 1 when the first half of the buffer has gone out, 0 when all of it has. Interrupt context.
typedef void (*TavoHalSaiCallback)(uint32_t half, void* context);

// Start-up step: clocks, pins, the amplifier, the master clock divider, block A and its DMA channel.
// False (logged) when the block does not stop for its configuration.
bool tavo_hal_sai_init(void);
// Stops block A; false (logged) when it does not stop within a time derived from the core clock.
bool tavo_hal_sai_disable(void);
void tavo_hal_sai_set_callback(TavoHalSaiCallback callback, void* context);
// Sends `size` bytes of 16-bit samples from `buffer`, raising the callback at half and at the end.
void tavo_hal_sai_dma_tx(const void* buffer, size_t size);
// The GPDMA channel serving block A, and the amplifier (after init).
uint32_t tavo_hal_sai_dma_channel(void);
Ns4168* tavo_hal_sai_amplifier(void);

// The master clock divider for 256 x 44.1 kHz from `kernel_hz`, rounded up only past .8.
uint32_t tavo_hal_sai_mckdiv(uint32_t kernel_hz);

#ifdef __cplusplus
}
#endif
