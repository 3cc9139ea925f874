/*
 * Collects figures about one simulator run and writes them to a file as a JSON object. The
 * constructor starts the wall clock. sample_heap folds the image heap's low-water mark into a peak
 * that holds across restarts. write gathers the exit code and its name, virtual and wall time,
 * heap size and peak, the last log line's time and the optional instruction count, then prints
 * them as formatted JSON.
 */
#include "run_stats.h"

#include "tavo/core/memmgr.h"
#include "tavo_hal_memory.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace velmora_sim {

const char* exit_reason_name(int code) {
    switch(code) {
    case kExitReset: return "reset";
    case kExitIdle: return "idle";
    case kExitCrash: return "crash";
    case kExitSimulatorError: return "simulator error";
    case kExitTimeLimit: return "time limit";
    case kExitPowerOff: return "power off";
    // Any code outside the six exit codes is written as "unknown" rather than failing.
    default: return "unknown";
    }
}

RunStats::RunStats() : wall_start_(std::chrono::steady_clock::now()) {}

void RunStats::sample_heap() {
    // The heap is set up by the image's first allocation; a run that ended before it used none.
    if(!memmgr_heap_is_ready()) return;
    // Total size minus the lowest free size ever seen gives the most bytes in use at once; for
    // example, 2097936 total and 2000000 minimum free gives 97936.
    size_t used = xPortGetTotalHeapSize() - xPortGetMinimumEverFreeHeapSize();
    // Taking the maximum keeps the highest peak over all runs, because a restart resets the heap's
    // watermark.
    heap_peak_used_ = std::max(heap_peak_used_, used);
}

bool RunStats::write(const std::string& path, int exit_code, uint64_t virtual_ns, std::string* error) const {
    double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    double virtual_s = double(virtual_ns) / 1e9;
    const TavoHalMemoryRegion* region = tavo_hal_memory_get_region(0);
    // Without region 0 the size is 0, and heap_peak_percent below is then written as 0 instead of
    // dividing by zero.
    size_t heap_size = region ? region->size : 0;

    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(root.get(), "exit_code", exit_code);
    cJSON_AddStringToObject(root.get(), "exit_reason", exit_reason_name(exit_code));
    cJSON_AddNumberToObject(root.get(), "virtual_time_s", virtual_s);
    cJSON_AddNumberToObject(root.get(), "wall_time_s", wall_s);
    // For example, 0.5 virtual seconds in 0.25 wall seconds gives 2; a zero wall time gives 0.
    cJSON_AddNumberToObject(root.get(), "virtual_per_wall", wall_s > 0 ? virtual_s / wall_s : 0);
    cJSON_AddNumberToObject(root.get(), "heap_size", double(heap_size));
    cJSON_AddNumberToObject(root.get(), "heap_peak_used", double(heap_peak_used_));
    cJSON_AddNumberToObject(root.get(), "heap_peak_percent",
                            heap_size ? 100.0 * double(heap_peak_used_) / double(heap_size) : 0);
    cJSON_AddNumberToObject(root.get(), "last_log_line_s", double(last_log_line_ns_) / 1e9);
    if(instructions_) cJSON_AddNumberToObject(root.get(), "instructions", double(*instructions_));

    std::unique_ptr<char, void (*)(void*)> text(cJSON_Print(root.get()), cJSON_free);
    FILE* out = std::fopen(path.c_str(), "w");
    // Short-circuiting skips the writes once the open or cJSON_Print has failed, so ok is true
    // only when every step succeeded.
    bool ok = out && text && std::fputs(text.get(), out) >= 0 && std::fputc('\n', out) != EOF;
    // fclose flushes buffered text, so a failure there also makes the write fail.
    if(out && std::fclose(out) != 0) ok = false;
    if(!ok) *error = "cannot write " + path;
    return ok;
}

} // namespace velmora_sim
