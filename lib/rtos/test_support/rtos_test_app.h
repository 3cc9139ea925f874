#pragma once
// The application side that kernel tests need and the runtime supplies in the image: memory of the
// idle and timer tasks, and the idle sleep hook.
#include "FreeRTOS.h"

// Every call of vPortSuppressTicksAndSleep: how many, and the expected idle ticks of the last one.
struct RtosTestSleepLog {
    uint32_t calls;
    TickType_t last_expected_idle_ticks;
};
RtosTestSleepLog rtos_test_sleep_log();
void rtos_test_sleep_log_clear();
