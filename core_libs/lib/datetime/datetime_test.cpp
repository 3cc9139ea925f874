/*
 * Round-trips fixed dates through both conversions and checks the leap-year rule and the day
 * counts.
 */
#include "datetime/datetime.h"

#include <gtest/gtest.h>

TEST(DateTime, ConvertsBothWaysWithWeekday) {
    struct Case {
        DateTime in;
        time_t timestamp;
        uint8_t weekday;
    };
    // Each case gives fields, timestamp and expected weekday: 2000-03-01 is a Wednesday (3), and
    // the epoch is a Thursday (4).
    const Case cases[] = {
        {{0, 0, 0, 0, 1, 3, 2000, 0}, 951868800, 3},
        {{0, 0, 0, 0, 1, 1, 1970, 0}, 0, 4},
        {{23, 59, 59, 0, 31, 12, 2023, 0}, 1704067199, 7},
        {{12, 0, 0, 0, 29, 2, 2024, 0}, 1709208000, 4},
    };
    for(const Case& c : cases) {
        DateTime in = c.in;
        EXPECT_EQ(datetime_datetime_to_timestamp(&in), c.timestamp);
        // Zeroing `out` means a field the conversion failed to write cannot match by chance.
        DateTime out = {};
        datetime_timestamp_to_datetime(c.timestamp, &out);
        EXPECT_EQ(out.year, c.in.year);
        EXPECT_EQ(out.month, c.in.month);
        EXPECT_EQ(out.day, c.in.day);
        EXPECT_EQ(out.hour, c.in.hour);
        EXPECT_EQ(out.minute, c.in.minute);
        EXPECT_EQ(out.second, c.in.second);
        EXPECT_EQ(out.weekday, c.weekday);
    }
}

TEST(DateTime, LeapYears) {
    EXPECT_TRUE(datetime_is_leap_year(2000));
    // 1900 is divisible by 100 but not by 400, so it is not a leap year.
    EXPECT_FALSE(datetime_is_leap_year(1900));
    EXPECT_TRUE(datetime_is_leap_year(2024));
    EXPECT_EQ(datetime_get_days_per_year(2023), 365);
    EXPECT_EQ(datetime_get_days_per_month(true, 2), 29);
    EXPECT_EQ(datetime_get_days_per_month(false, 2), 28);
}
