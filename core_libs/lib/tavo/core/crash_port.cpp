// Where the crash routine meets the platform: what it reads about the running system and how it
// stops for good.
#include "tavo/core/check_i.h"
#include "tavo/core/log_i.h"

#include <unistd.h>

namespace {

void stderr_tap(const uint8_t* data, size_t size, void*) {
    while(size) {
        ssize_t n = write(2, data, size);
        if(n <= 0) break;
        data += n;
        size -= (size_t)n;
    }
}

} // namespace

void tavo_crash_report_gather(TavoCrashReport* report) {
    tavo_log_set_tap(stderr_tap);
    (void)report;
}

void tavo_crash_halt(void) {
    _exit(2);
}
