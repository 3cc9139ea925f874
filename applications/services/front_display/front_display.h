#pragma once
// The front display service: keeps the latest 72 x 16 frame, the brightness and the panel's power
// state, and serialises everything through one queue on its own thread.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FRONT_DISPLAY "front_display"

typedef struct FrontDisplaySrv FrontDisplaySrv;

// Hands over a frame (blue, green, red bytes a pixel, row-major) and waits until the service has
// copied it; `frame_buffer` may be reused when this returns.
void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer);
// Brightness 0..100, or 255 for automatic; kept in the service's "/data/config.json".
void front_display_set_brightness(FrontDisplaySrv* instance, uint8_t brightness);
uint8_t front_display_get_brightness_setting(FrontDisplaySrv* instance);

int32_t front_display_srv(void* p);

#ifdef __cplusplus
}
#endif
