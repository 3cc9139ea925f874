// GoogleTest's main on the emulated board: the C library's stdio goes out through semihosting.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

extern "C" void initialise_monitor_handles(void);

// GoogleTest can make folders for its reports; semihosting has none.
extern "C" int mkdir(const char*, mode_t) {
    errno = ENOSYS;
    return -1;
}

int main() {
    initialise_monitor_handles();
    // The cases a program leaves to the host (GTEST_BOARD_FILTER, a GoogleTest filter), with reasons
    // where the program is defined.
    char name[] = "board";
    char filter[] = "--gtest_filter=" GTEST_BOARD_FILTER;
    char* argv[] = {name, filter, nullptr};
    int argc = 2;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
