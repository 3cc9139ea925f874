#pragma once
// The displays' one run-time setting: the integer "brightness" (0..100, 255 = automatic) in the
// calling service's own "/data/config.json". Both display services keep it the same way.
#ifdef __cplusplus
extern "C" {
#endif

#define DISPLAY_BRIGHTNESS_SETTING_AUTO 255

// The stored value; a missing file or key gets the automatic setting, which is written back.
int display_brightness_setting_load(void);
void display_brightness_setting_save(int brightness);

#ifdef __cplusplus
}
#endif
