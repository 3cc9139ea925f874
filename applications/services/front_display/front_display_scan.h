#pragma once
// The front panel's scan engine: scan-line timer (TIM5), grey-scale clock (TIM8 triggered by it), the
// row-select shift registers fed by SPI2 through a circular DMA list, and frame synchronisation of
// uploads with the scan cycle.
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void front_display_scan_init(void);
void front_display_scan_deinit(void);
// Starts the scan-line timer; everything else follows it in hardware.
void front_display_scan_start(void);
// Lights the scan lines in the panel's order, or none.
void front_display_scan_output_enable(bool enable);
// Arms the start of the prepared upload at the end of the current scan cycle.
void front_display_scan_data_sync_enable(void);
// The scan-line timer's vector.
void TIM5_IRQHandler(void);

#ifdef __cplusplus
}
#endif
