// Wall time of a boot of the image on the virtual device: from process start to one virtual second
// after "Startup complete" is reached, and of an idle run (10 virtual seconds without work).
#include "run_program.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void run_sim(benchmark::State& state, const std::string& args) {
    std::string command = velmora_test::sim_path() + " " + args;
    for(auto _ : state) {
        int status = velmora_test::run_quiet(command);
        benchmark::DoNotOptimize(status);
    }
}

void BM_BootToStartupComplete(benchmark::State& state) {
    run_sim(state, "--boot-mode update --until 1");
}
BENCHMARK(BM_BootToStartupComplete)->Unit(benchmark::kMillisecond);

void BM_IdleRunEndsAfterTenVirtualSeconds(benchmark::State& state) {
    run_sim(state, "--boot-mode update");
}
BENCHMARK(BM_IdleRunEndsAfterTenVirtualSeconds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
