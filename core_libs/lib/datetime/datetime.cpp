/*
 * Converts between a calendar DateTime and seconds since 1970 by counting whole years from 1970,
 * then whole months of the target year, then days and the time of day. Two tables, selected by the
 * leap-year test, supply the month and year lengths for both directions. Converting back peels off
 * whole years and then months from the day count, and also derives the weekday.
 */
#include "datetime/datetime.h"

#include "tavo/core/check.h"

namespace {
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint16_t kEpochYear = 1970;
// Row 0 holds the common-year month lengths and row 1 the leap-year month lengths.
constexpr uint8_t kDaysPerMonth[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr uint16_t kDaysPerYear[2] = {365, 366};
} // namespace

bool datetime_is_leap_year(uint16_t year) {
    // Gregorian rule: 2024 and 2000 are leap years, but 1900 is not, because it is divisible by
    // 100 but not by 400.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t datetime_get_days_per_year(uint16_t year) {
    return kDaysPerYear[datetime_is_leap_year(year) ? 1 : 0];
}

uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month) {
    tavo_check(month >= 1 && month <= 12);
    return kDaysPerMonth[leap_year ? 1 : 0][month - 1];
}

time_t datetime_datetime_to_timestamp(DateTime* datetime) {
    tavo_check(datetime);
    int64_t days = 0;
    for(uint16_t year = kEpochYear; year < datetime->year; year++) {
        days += datetime_get_days_per_year(year);
    }
    bool leap = datetime_is_leap_year(datetime->year);
    // The `month <= 12` bound keeps a month above 12 from reaching the check in
    // datetime_get_days_per_month.
    for(uint8_t month = 1; month < datetime->month && month <= 12; month++) {
        days += datetime_get_days_per_month(leap, month);
    }
    // The day is 1-based. For 2000-03-01: 30 years give 10957 days, January plus a leap February
    // give 60, and day 1 adds 0, so 11017 × 86400 = 951868800.
    days += (int64_t)datetime->day - 1;
    int64_t seconds = days * kSecondsPerDay;
    seconds += (int64_t)datetime->hour * 3600 + (int64_t)datetime->minute * 60 + datetime->second;
    return (time_t)seconds;
}

void datetime_timestamp_to_datetime(time_t timestamp, DateTime* datetime) {
    tavo_check(datetime);
    tavo_check(timestamp >= 0);
    uint64_t days = (uint64_t)timestamp / kSecondsPerDay;
    uint32_t seconds = (uint32_t)((uint64_t)timestamp % kSecondsPerDay);
    // Day 0 (1970-01-01) was a Thursday: (0 + 3) % 7 + 1 = 4. Day 4 gives (4 + 3) % 7 + 1 = 1,
    // which is Monday.
    datetime->weekday = (uint8_t)((days + 3) % 7 + 1);

    uint16_t year = kEpochYear;
    while(days >= datetime_get_days_per_year(year)) {
        days -= datetime_get_days_per_year(year);
        year++;
    }
    bool leap = datetime_is_leap_year(year);
    uint8_t month = 1;
    // This loop ends within the year, because the remaining days are already fewer than the year's
    // length.
    while(days >= datetime_get_days_per_month(leap, month)) {
        days -= datetime_get_days_per_month(leap, month);
        month++;
    }
    datetime->year = year;
    datetime->month = month;
    datetime->day = (uint8_t)(days + 1);
    datetime->hour = (uint8_t)(seconds / 3600);
    datetime->minute = (uint8_t)((seconds % 3600) / 60);
    datetime->second = (uint8_t)(seconds % 60);
    datetime->millis = 0;
}
