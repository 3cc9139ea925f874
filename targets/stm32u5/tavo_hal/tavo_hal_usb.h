#pragma once
// USB clocking, PHY and pins; no USB stack runs in this image.
#ifdef __cplusplus
extern "C" {
#endif

void tavo_hal_usb_init(void);

#ifdef __cplusplus
}
#endif
