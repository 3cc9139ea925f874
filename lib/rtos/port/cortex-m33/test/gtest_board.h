#pragma once
// Force-included into the unit tests built for the emulated board: it has no processes, so the
// death-test cases are reported as unsupported there (they run on the host build).
#define EXPECT_DEATH(statement, regex) EXPECT_DEATH_IF_SUPPORTED(statement, regex)
#define ASSERT_DEATH(statement, regex) ASSERT_DEATH_IF_SUPPORTED(statement, regex)
#define EXPECT_EXIT(statement, predicate, regex) GTEST_LOG_(WARNING) << "no death tests on this board: " #statement
#define ASSERT_EXIT(statement, predicate, regex) GTEST_LOG_(WARNING) << "no death tests on this board: " #statement
