#pragma once
// UCPD1's two GPDMA1 requests on the virtual board. The board's GPDMA1 model holds the channel
// registers only; the transfers of a channel serving UCPD1 happen here, one byte per request, and the
// 32-bit memory addresses the image programs are turned back into its host buffers.
#include "misc_models.h"

#include <cstdint>
#include <functional>

namespace sim {

// The bus address the image's ucpd_dma_address() hands out for `buffer` (stable per buffer).
uint32_t ucpd_dma_bus_address(const void* buffer);
// The host byte behind a bus address from ucpd_dma_bus_address(), or null.
uint8_t* ucpd_dma_host_pointer(uint32_t bus_address);

// Moves one byte for hardware request `request` on the enabled GPDMA1 channel that serves it; the
// peripheral side is reached through `peripheral_read` / `peripheral_write` (register offsets from
// `peripheral_base`). False when no channel is armed for the request or its count is spent.
bool ucpd_dma_serve(DmaModel& dma, unsigned request, uint32_t peripheral_base, uint32_t peripheral_size,
                    const std::function<uint32_t(uint32_t offset)>& peripheral_read,
                    const std::function<void(uint32_t offset, uint32_t value)>& peripheral_write);

} // namespace sim
