#pragma once
// LVGL's drive 'C' on the storage service: image and font files named by storage paths ("/ext/...",
// with or without the "C:" prefix) are read through the storage API.
#ifdef __cplusplus
extern "C" {
#endif

// Opens the "storage" record and registers the driver; call once after lv_init.
void lv_storage_driver_init(void);

#ifdef __cplusplus
}
#endif
