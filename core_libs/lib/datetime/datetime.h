#pragma once
// Calendar date-time and seconds since 1970-01-01 00:00:00 (no time zone).
#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t millis;
    uint8_t day; // 1-31
    uint8_t month; // 1-12
    uint16_t year; // full year
    uint8_t weekday; // 1 = Monday ... 7 = Sunday
} DateTime;

bool datetime_is_leap_year(uint16_t year);
uint16_t datetime_get_days_per_year(uint16_t year);
// `month` 1-12.
uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month);
// Ignores `millis` and `weekday`.
time_t datetime_datetime_to_timestamp(DateTime* datetime);
void datetime_timestamp_to_datetime(time_t timestamp, DateTime* datetime);

#ifdef __cplusplus
}
#endif
