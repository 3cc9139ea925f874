#pragma once
// Runs a test body in a TavoThread on a fresh kernel of the sim port, with the runtime started the
// way main starts it (tavo_init before the scheduler, a scrubber thread at the Init priority).
#include "rtos_sim.h"

#include <functional>
#include <string>

struct CoreRun {
    sim::RunResult result;
    std::string log; // everything the log handlers saw
};

// `body` runs in thread "Test" (priority Normal); the run ends when it returns. `before` runs in the
// boot context after tavo_init, before the scheduler starts.
CoreRun core_run(const std::function<void()>& body, const std::function<void()>& before = nullptr,
                 uint64_t time_limit_ns = 60ull * 1'000'000'000ull);

// For death tests: runs like core_run and ends the process with the run's exit code, so that the
// crash report (mirrored to standard error) and the code can be matched.
[[noreturn]] void core_run_and_exit(const std::function<void()>& body, const std::function<void()>& before = nullptr);
