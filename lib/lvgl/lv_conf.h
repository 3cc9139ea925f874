#pragma once
// Build-time configuration of the GUI library. Every value can be overridden with a compile definition.

#ifndef LV_USE_OS
#define LV_USE_OS LV_OS_NONE
#endif

// Period of each display's refresh timer and of the animation timer, in milliseconds.
#ifndef LV_DEF_REFR_PERIOD
#define LV_DEF_REFR_PERIOD 16
#endif

// A path without "X:" goes to this drive.
#ifndef LV_FS_DEFAULT_DRIVER_LETTER
#define LV_FS_DEFAULT_DRIVER_LETTER 'C'
#endif

#ifndef LV_DPI_DEF
#define LV_DPI_DEF 130
#endif

#ifndef LV_LOG_LEVEL
#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#endif

// Pause of the back-and-forth label scroll at each end, in milliseconds.
#ifndef LV_LABEL_SCROLL_DELAY
#define LV_LABEL_SCROLL_DELAY 300
#endif

// Blank characters between the end and the repeated start of a circular scrolling label.
#ifndef LV_LABEL_WAIT_CHAR_COUNT
#define LV_LABEL_WAIT_CHAR_COUNT 3
#endif

// Scroll speed of labels whose animation duration style is 0, in pixels per second.
#ifndef LV_LABEL_DEF_SCROLL_SPEED
#define LV_LABEL_DEF_SCROLL_SPEED 25
#endif

#ifndef LV_FONT_DEFAULT
#define LV_FONT_DEFAULT (&lv_font_default_5x7)
#endif
