#pragma once
// The serial control service: hands out ports and routes the system log to one of them.
#include "tavo_hal_serial.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Keeps the log lines of the start-up until the log has a port; they go out first on it.
void tavo_hal_serial_control_init_early(void);
void tavo_hal_serial_control_init(void);
// The port's handle, or null when it is taken. Taking the log port moves the log off it.
TavoHalSerialHandle* tavo_hal_serial_control_acquire(TavoHalSerialId id);
// De-initialises the port and frees it; the log comes back if it was the log port.
void tavo_hal_serial_control_release(TavoHalSerialHandle* handle);
// `id` a port or TavoHalSerialIdMax (no log port); 9600 to 4,000,000 baud.
void tavo_hal_serial_control_set_logging_config(TavoHalSerialId id, uint32_t baud_rate);
bool tavo_hal_serial_control_is_busy(TavoHalSerialId id);

#ifdef __cplusplus
}
#endif
