#pragma once
// Real-time clock on the 32 kHz crystal; a cold start sets it to 2025-01-01 00:00:00.
#include "datetime/datetime.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Marker in the first backup register: the calendar has been set since the backup domain powered up.
#define TAVO_HAL_RTC_MAGIC 4337U

void tavo_hal_rtc_init_early(void);
void tavo_hal_rtc_deinit_early(void);
void tavo_hal_rtc_init(void);
void tavo_hal_rtc_get_datetime(DateTime* datetime);
void tavo_hal_rtc_set_datetime(const DateTime* datetime);
uint32_t tavo_hal_rtc_get_timestamp(void);

#ifdef __cplusplus
}
#endif
