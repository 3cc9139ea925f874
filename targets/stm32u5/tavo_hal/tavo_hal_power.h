#pragma once
// Resets of the device and of the SiWx917 co-processor, and the sleep permission counter.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    volatile uint8_t insomnia; // while above 0 the system must not sleep
} TavoHalPower;

// System reset request: the persistent record and the RTC survive it. Does not return.
__attribute__((noreturn)) void tavo_hal_power_reset(void);
// Resets the SiWx917: into its boot loader when `to_dfu`, into normal operation otherwise.
void tavo_hal_power_reset_917(bool to_dfu);
void tavo_hal_power_insomnia_enter(void);
void tavo_hal_power_insomnia_exit(void);
uint8_t tavo_hal_power_insomnia_level(void);
bool tavo_hal_power_sleep_available(void);

#ifdef __cplusplus
}
#endif
