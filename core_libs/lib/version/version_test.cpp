/*
 * Checks that passing null to each accessor gives the same answers as passing the record from
 * version_get. It also checks that the version ends in " (RAM)", the build date has a date shape,
 * the dirty flag is false for null and the branch number is "0" either way.
 */
#include "version.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

TEST(Version, NullAnswersForTheRunningBuild) {
    const Version* v = version_get();
    EXPECT_STREQ(version_get_version(nullptr), version_get_version(v));
    EXPECT_TRUE(std::string(version_get_version(nullptr)).ends_with(" (RAM)"));
    EXPECT_STREQ(version_get_githash(nullptr), version_get_githash(v));
    EXPECT_STREQ(version_get_gitbranch(nullptr), version_get_gitbranch(v));
    // regex_match must match the whole string, so extra text around the date fails the test.
    EXPECT_TRUE(std::regex_match(version_get_builddate(nullptr), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    EXPECT_FALSE(version_get_dirty_flag(nullptr));
    EXPECT_STREQ(version_get_gitbranchnum(nullptr), "0");
    EXPECT_STREQ(version_get_gitbranchnum(v), "0");
    EXPECT_EQ(version_get_target(nullptr), version_get_target(v));
}
