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
    // On the board the test program's own allocations share the system heap, so the host's check
    // that only the containers use it does not apply.
    char name[] = "portable_qemu";
    char filter[] = "--gtest_filter=-Container.BlocksComeFromTheSystemHeapInHostUnitsToo";
    char* argv[] = {name, filter, nullptr};
    int argc = 2;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
