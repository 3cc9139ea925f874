// Kernel on the sim port: wall time against virtual time for the switch-heavy paths.
#include "queue.h"
#include "rtos_sim.h"
#include "task.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>

namespace {

struct BenchTask {
    StaticTask_t tcb;
    StackType_t stack[256];
    std::function<void()> body;
};

void entry(void* arg) {
    static_cast<BenchTask*>(arg)->body();
    vTaskDelete(nullptr);
}

TaskHandle_t add(std::deque<BenchTask>& tasks, const char* name, UBaseType_t priority, std::function<void()> body) {
    BenchTask& t = tasks.emplace_back();
    t.body = std::move(body);
    return xTaskCreateStatic(entry, name, 256, &t, priority, t.stack, &t.tcb);
}

// After the loop: virtual time of the last run, items of all runs.
void report(benchmark::State& state, uint64_t virtual_ns, int64_t items_per_run) {
    state.counters["virtual_s"] = static_cast<double>(virtual_ns) / 1e9;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items_per_run);
}

// Two tasks pass an item back and forth through two queues: two switches per round.
void BM_QueuePingPong(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    for(auto _ : state) {
        std::deque<BenchTask> tasks;
        StaticQueue_t a_buf, b_buf;
        uint32_t a_store[1], b_store[1];
        rtos_sim_run([&] {
            QueueHandle_t a = xQueueCreateStatic(1, sizeof(uint32_t), reinterpret_cast<uint8_t*>(a_store), &a_buf);
            QueueHandle_t b = xQueueCreateStatic(1, sizeof(uint32_t), reinterpret_cast<uint8_t*>(b_store), &b_buf);
            add(tasks, "ping", 3, [=] {
                for(uint32_t i = 0; i < static_cast<uint32_t>(rounds); i++) {
                    uint32_t v = i;
                    xQueueSend(a, &v, portMAX_DELAY);
                    xQueueReceive(b, &v, portMAX_DELAY);
                }
                vTaskEndScheduler();
            });
            add(tasks, "pong", 3, [=] {
                for(;;) {
                    uint32_t v;
                    xQueueReceive(a, &v, portMAX_DELAY);
                    xQueueSend(b, &v, portMAX_DELAY);
                }
            });
        });
    }
    report(state, sim::now_ns(), rounds);
    rtos_sim_reset();
}
BENCHMARK(BM_QueuePingPong)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A notification to a higher-priority task and one back: two switches per round.
void BM_NotificationRoundTrip(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    for(auto _ : state) {
        std::deque<BenchTask> tasks;
        TaskHandle_t client = nullptr, server = nullptr;
        rtos_sim_run([&] {
            server = add(tasks, "server", 4, [&] {
                for(;;) {
                    ulTaskNotifyTakeIndexed(1, pdTRUE, portMAX_DELAY);
                    xTaskNotifyGiveIndexed(client, 1);
                }
            });
            client = add(tasks, "client", 3, [&] {
                for(int i = 0; i < rounds; i++) {
                    xTaskNotifyGiveIndexed(server, 1);
                    ulTaskNotifyTakeIndexed(1, pdTRUE, portMAX_DELAY);
                }
                vTaskEndScheduler();
            });
        });
    }
    report(state, sim::now_ns(), rounds);
    rtos_sim_reset();
}
BENCHMARK(BM_NotificationRoundTrip)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten tasks woken every millisecond for 60 virtual seconds (goal: under one wall second).
void BM_TenPeriodicTasksSixtyVirtualSeconds(benchmark::State& state) {
    constexpr TickType_t kTicks = 60'000;
    for(auto _ : state) {
        std::deque<BenchTask> tasks;
        rtos_sim_run([&] {
            for(int i = 0; i < 10; i++) {
                add(tasks, "periodic", static_cast<UBaseType_t>(3 + i), [i] {
                    TickType_t last = xTaskGetTickCount();
                    for(;;) {
                        xTaskDelayUntil(&last, 1);
                        if(i == 0 && last >= kTicks) vTaskEndScheduler();
                    }
                });
            }
        });
    }
    report(state, sim::now_ns(), kTicks * 10);
    rtos_sim_reset();
}
BENCHMARK(BM_TenPeriodicTasksSixtyVirtualSeconds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

// The benchmark programs link the application side of the kernel like the tests do.
BENCHMARK_MAIN();
