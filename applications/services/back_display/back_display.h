#pragma once
// The back display service: takes 8-bit grey frames from the GUI, packs them and writes the newest
// one to the SSD1320 panel on its frame-sync edge, so that updates never tear.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_BACK_DISPLAY "back_display"

typedef struct BackDisplaySrv BackDisplaySrv;

// Packs a 160 x 80 L8 frame into the buffer not waiting for the panel; returns without waiting for
// the panel, so `data` may be reused at once.
void back_display_draw(BackDisplaySrv* instance, const uint8_t* data);
size_t back_display_get_width(void);
size_t back_display_get_height(void);

// Brightness 0..100, or 255 for automatic; kept in the service's "/data/config.json".
void back_display_set_brightness(BackDisplaySrv* instance, uint8_t brightness);
uint8_t back_display_get_brightness(BackDisplaySrv* instance);
// Each true call holds the panel asleep until a matching false call.
void back_display_sleep_mode(BackDisplaySrv* instance, bool sleep);

int32_t back_display_srv(void* arg);

#ifdef __cplusplus
}
#endif
