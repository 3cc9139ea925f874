// The core runtime's hot paths: the heap against the host allocator, event-loop dispatch of queue
// messages (per wall second and per virtual second), and the cost of formatting one log line.
#include "kernel_fixture.h"

#include "tavo/core/event_loop.h"
#include "tavo/core/heap.h"
#include "tavo/core/kernel.h"
#include "tavo/core/log.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/thread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// The same allocate/free mix for both allocators: sizes 8..520, a window of 64 live blocks.
template <typename Alloc, typename Free> void alloc_free_mix(benchmark::State& state, Alloc alloc, Free release) {
    std::vector<void*> live(64, nullptr);
    uint32_t seed = 1;
    for(auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        size_t slot = (seed >> 8) % live.size();
        if(live[slot]) release(live[slot]);
        live[slot] = alloc(8 + (seed >> 16) % 513);
        benchmark::DoNotOptimize(live[slot]);
    }
    for(void* p : live) {
        if(p) release(p);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

alignas(8) uint8_t region[2097936];

void BM_TavoHeapAllocFreeMix(benchmark::State& state) {
    TavoHeap heap;
    tavo_heap_init(&heap, region, sizeof(region));
    alloc_free_mix(state, [&](size_t n) { return tavo_heap_alloc(&heap, n, nullptr); },
                   [&](void* p) { tavo_heap_release(&heap, p); });
}
BENCHMARK(BM_TavoHeapAllocFreeMix);

void BM_HostHeapAllocFreeMix(benchmark::State& state) {
    alloc_free_mix(state, [](size_t n) { return calloc(1, n); }, [](void* p) { free(p); });
}
BENCHMARK(BM_HostHeapAllocFreeMix);

struct Dispatch {
    TavoEventLoop* loop;
    TavoMessageQueue* queue;
    uint64_t left;
};

void BM_EventLoopQueueDispatch(benchmark::State& state) {
    const uint64_t messages = 200000;
    uint64_t virtual_ns = 0, dispatched = 0;
    for(auto _ : state) {
        Dispatch d{nullptr, nullptr, messages};
        uint64_t start_ns = 0;
        core_run([&] {
            d.loop = tavo_event_loop_alloc();
            d.queue = tavo_message_queue_alloc(16, sizeof(uint32_t));
            tavo_event_loop_subscribe_message_queue(
                d.loop, d.queue, TavoEventLoopEventIn,
                [](TavoEventLoopObject* object, void* context) {
                    Dispatch* dd = static_cast<Dispatch*>(context);
                    uint32_t v;
                    tavo_message_queue_get(static_cast<TavoMessageQueue*>(object), &v, 0);
                    if(--dd->left == 0) tavo_event_loop_stop(dd->loop);
                },
                &d);
            // A producer of the same priority keeps the queue busy; the loop takes one item at a time.
            tavo_thread_start(tavo_thread_alloc_ex(
                "Producer", 2048,
                [](void* context) -> int32_t {
                    Dispatch* dd = static_cast<Dispatch*>(context);
                    for(uint32_t i = 0; dd->left; i++) tavo_message_queue_put(dd->queue, &i, 1);
                    return 0;
                },
                &d));
            start_ns = sim::now_ns();
            tavo_event_loop_run(d.loop);
            virtual_ns += sim::now_ns() - start_ns;
        });
        dispatched += messages;
    }
    state.SetItemsProcessed((int64_t)dispatched);
    // Kernel calls cost no virtual time on the sim port, so a loop that never waits dispatches in zero
    // virtual time; the counter then reads 0 and virtual_ms shows it.
    state.counters["msgs_per_virtual_s"] = virtual_ns ? (double)dispatched * 1e9 / (double)virtual_ns : 0;
    state.counters["virtual_ms"] = (double)virtual_ns / 1e6;
}
// One run per measurement: every simulated run keeps its threads' permanent memory on the heap.
BENCHMARK(BM_EventLoopQueueDispatch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LogLineFormatting(benchmark::State& state) {
    size_t bytes = 0;
    TavoLogHandler sink = {[](const uint8_t*, size_t size, void* context) { *static_cast<size_t*>(context) += size; },
                           &bytes};
    tavo_log_add_handler(sink);
    for(auto _ : state) {
        tavo_log_print_format(TavoLogLevelInfo, "StorageApi", "open %s mode %d: %s", "/ext/update/manifest.json", 1,
                              "ok");
    }
    tavo_log_remove_handler(sink);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_line"] = state.iterations() ? (double)bytes / (double)state.iterations() : 0;
}
BENCHMARK(BM_LogLineFormatting);

} // namespace

BENCHMARK_MAIN();
