// The whole reference update on the virtual device. tools/demo/make-reference.sh makes the package
// and its card once (set-up, not timed); every iteration runs velmora-sim on a fresh copy of the card
// and reports, as counters: the virtual duration of each update stage (stageNN_s, from the update
// task's "Stage N, progress P" log lines and their millisecond time stamps), the total virtual time,
// the wall time of the run, virtual seconds per wall second, and the image heap's peak use in bytes
// and in percent of the heap. Goals: the update simulated in under 10 wall seconds, peak heap under
// 25 % of the heap; the label says whether they are met (a missed goal does not fail the run).
// The same update runs once more on the ARM core (argument 1: the chip image on the emulated
// Cortex-M33), with its executed instructions as a counter and a goal of 30 wall seconds.
#include "run_program.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kWallGoalS = 10;
// The chip image on the emulated Cortex-M33 (--core arm); its heap is not measured there.
constexpr double kArmWallGoalS = 30;
constexpr double kHeapGoalPercent = 25;
constexpr int kStageCompleted = 12;
constexpr const char* kSimLimitS = "1800";

using velmora_test::read_file;
using velmora_test::run_status;

std::string last_line(const fs::path& path) {
    std::string text = read_file(path);
    while(!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The reference package on its card, made once per process; the folder goes when the process ends.
struct Reference {
    fs::path dir;
    fs::path card;
    std::string hw_target;
    std::string error; // empty when the reference was made
    mutable bool keep = false; // a failed run leaves the folder for a look at its logs

    Reference() {
        dir = fs::temp_directory_path() / ("velmora_reference_bench_" + std::to_string(getpid()));
        fs::path out = dir / "reference";
        fs::create_directories(dir);
        fs::path log = dir / "make-reference.log";
        std::string command = std::string("VELMORA_BUILD_DIR='") + VELMORA_BUILD_DIR + "' '" + VELMORA_MAKE_REFERENCE +
                              "' '" + out.string() + "' >'" + log.string() + "' 2>&1";
        if(run_status(command) != 0) {
            error = "make-reference.sh: " + last_line(log);
            return;
        }
        card = out / "card.img";
        std::istringstream env(read_file(out / "reference.env"));
        for(std::string line; std::getline(env, line);) {
            if(line.rfind("HW_TARGET=", 0) == 0) hw_target = line.substr(10);
        }
        if(hw_target.empty()) error = "make-reference.sh wrote no HW_TARGET";
    }
    ~Reference() {
        if(keep) return;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Reference& reference() {
    static Reference made;
    return made;
}

// Drops the terminal colour sequences (ESC [ ... m) the log lines carry.
std::string without_colours(const std::string& text) {
    std::string out;
    for(size_t i = 0; i < text.size(); i++) {
        if(text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find('m', i);
            if(end == std::string::npos) break;
            i = end;
            continue;
        }
        out += text[i];
    }
    return out;
}

struct StageStart {
    double ms;
    int stage;
};

struct LogTimes {
    std::vector<StageStart> stages; // each change of stage, in log order
    double last_ms = 0;             // time stamp of the last log line
};

// Log lines: "<ms> [I][UpdExecWorker] Stage N, progress P" (milliseconds of the image's tick).
LogTimes parse_log(const std::string& log) {
    LogTimes times;
    std::istringstream lines(without_colours(log));
    const std::string marker = "[UpdExecWorker] Stage ";
    for(std::string line; std::getline(lines, line);) {
        char* end = nullptr;
        double ms = std::strtod(line.c_str(), &end);
        if(end == line.c_str() || *end != ' ') continue;
        times.last_ms = ms;
        size_t at = line.find(marker);
        if(at == std::string::npos) continue;
        int stage = std::atoi(line.c_str() + at + marker.size());
        if(times.stages.empty() || times.stages.back().stage != stage) times.stages.push_back({ms, stage});
    }
    return times;
}

double json_number(const cJSON* root, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    return cJSON_IsNumber(item) ? item->valuedouble : 0;
}

struct RunTotals {
    std::map<std::string, double> sums;
    void add(const std::string& name, double value) { sums[name] += value; }
};

// One run of the update on a fresh copy of the card; false with `error` when it did not complete.
bool run_update(const Reference& ref, const fs::path& work, bool arm_core, double* wall_s, RunTotals* totals,
                std::string* error) {
    fs::path card = work / "card.img", flash = work / "flash.bin", stats = work / "stats.json";
    fs::path out = work / "device.log", err = work / "device.err";
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work);
    // The card is mostly empty space: a sparse copy is quick.
    if(run_status("cp --sparse=always '" + ref.card.string() + "' '" + card.string() + "'") != 0) {
        *error = "cannot copy the card image";
        return false;
    }
    std::string command = "'" + velmora_test::sim_path() + "' --card '" + card.string() +
                          "' --boot-mode update --hw-target " + ref.hw_target + " --flash '" + flash.string() +
                          "' --until " + kSimLimitS + " --stats '" + stats.string() + "'" +
                          (arm_core ? " --core arm" : "") + " >'" + out.string() + "' 2>'" + err.string() + "'";
    auto start = std::chrono::steady_clock::now();
    int code = run_status(command);
    *wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(read_file(stats).c_str()), cJSON_Delete);
    if(!root) {
        *error = "velmora-sim wrote no statistics (exit code " + std::to_string(code) + "): " + last_line(err);
        ref.keep = true;
        return false;
    }
    LogTimes times = parse_log(read_file(out));
    if(code != 0 || times.stages.empty() || times.stages.back().stage != kStageCompleted) {
        *error = "the update did not complete (velmora-sim exit code " + std::to_string(code) + ", see " +
                 out.string() + ")";
        ref.keep = true;
        return false;
    }
    // The image's time stamps count from its own start; the end of the run on that clock is the last
    // line's stamp plus the virtual time the run went on after that line.
    double virtual_s = json_number(root.get(), "virtual_time_s");
    double end_ms = times.last_ms + (virtual_s - json_number(root.get(), "last_log_line_s")) * 1000;
    for(size_t i = 0; i < times.stages.size(); i++) {
        double until = i + 1 < times.stages.size() ? times.stages[i + 1].ms : end_ms;
        char name[32];
        std::snprintf(name, sizeof(name), "stage%02d_s", times.stages[i].stage);
        totals->add(name, (until - times.stages[i].ms) / 1000);
    }
    double heap_percent = json_number(root.get(), "heap_peak_percent");
    totals->add("virtual_s", virtual_s);
    totals->add("wall_s", *wall_s);
    totals->add("virtual_per_wall", *wall_s > 0 ? virtual_s / *wall_s : 0);
    totals->add("heap_peak_bytes", json_number(root.get(), "heap_peak_used"));
    totals->add("heap_peak_pct", heap_percent);
    if(arm_core) {
        totals->add("instructions", json_number(root.get(), "instructions"));
        totals->add("goals_met", *wall_s < kArmWallGoalS ? 1 : 0);
    } else {
        totals->add("goals_met", *wall_s < kWallGoalS && heap_percent < kHeapGoalPercent ? 1 : 0);
    }
    return true;
}

// Argument 0: the host core; 1: the ARM core.
void BM_ReferenceUpdate(benchmark::State& state) {
    const bool arm_core = state.range(0) == 1;
    const Reference& ref = reference();
    if(!ref.error.empty()) {
        state.SkipWithError(ref.error.c_str());
        return;
    }
    RunTotals totals;
    fs::path work = ref.dir / "run";
    for(auto _ : state) {
        double wall_s = 0;
        std::string error;
        if(!run_update(ref, work, arm_core, &wall_s, &totals, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(wall_s);
    }
    for(const auto& [name, sum] : totals.sums) {
        state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
    }
    double iterations = double(state.iterations());
    double wall_s = totals.sums["wall_s"] / iterations;
    double heap_percent = totals.sums["heap_peak_pct"] / iterations;
    char label[160];
    if(arm_core) {
        std::snprintf(label, sizeof(label), "ARM core, goal %s: wall %.2f s (goal < %.0f s)",
                      wall_s < kArmWallGoalS ? "met" : "NOT met", wall_s, kArmWallGoalS);
    } else {
        std::snprintf(label, sizeof(label), "goals %s: wall %.2f s (goal < %.0f s), peak heap %.2f %% (goal < %.0f %%)",
                      wall_s < kWallGoalS && heap_percent < kHeapGoalPercent ? "met" : "NOT met", wall_s, kWallGoalS,
                      heap_percent, kHeapGoalPercent);
    }
    state.SetLabel(label);
}
BENCHMARK(BM_ReferenceUpdate)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
// One run: the ARM core takes minutes today.
BENCHMARK(BM_ReferenceUpdate)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
