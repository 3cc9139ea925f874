#pragma once
// What the GUI needs of the two display services: their draw calls, which take a whole frame and
// are done with the buffer when they return, and the back panel's size.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FRONT_DISPLAY "front_display"
#define RECORD_BACK_DISPLAY "back_display"

typedef struct FrontDisplaySrv FrontDisplaySrv;
typedef struct BackDisplaySrv BackDisplaySrv;

// 72 x 16 RGB888 frame in LVGL's memory order.
void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer);
// Width x height L8 frame.
void back_display_draw(BackDisplaySrv* instance, const uint8_t* data);
uint32_t back_display_get_width(void);
uint32_t back_display_get_height(void);

#ifdef __cplusplus
}
#endif
