#pragma once
// The front panel's LED driver chain: gamma and transmission tables, the start-up register writes,
// and frame uploads over the octo-SPI by DMA, started in step with the scan engine.
#include "front_display_encode.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FrontDisplayCallback)(void* context);

// Tables, octo-SPI and its DMA channel, then the chain's configuration registers.
void front_display_driver_init(uint8_t initial_brightness);
void front_display_driver_deinit(void);
// Empty frames until the chain has seen enough to show a picture; the scan output comes on after.
void front_display_driver_start(void);
// Encodes `frame_buf` (72 x 16, blue, green, red bytes a pixel) and starts its upload at the next
// frame synchronisation; the update callback reports its end.
void front_display_driver_send_frame(const uint8_t* frame_buf);
void front_display_driver_set_brightness(uint8_t brightness);
// Called from interrupt context when an upload has ended.
void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context);

// For the scan engine, from its interrupt: the frame-start command, then the armed upload.
void front_display_driver_vsync_trig(void);
void front_display_driver_send_buf_start(void);

#ifdef __cplusplus
}
#endif
