// velmora-sim: the updater image on the virtual STM32U5 board.
#include "board.h"
#include "options.h"
#include "sim_core.h"
#include "startup.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int kExitReset = 0;
constexpr int kExitCrash = 2;
constexpr int kExitSimulatorError = 3;
constexpr int kExitTimeLimit = 4;

int fail(const std::string& message) {
    std::fprintf(stderr, "velmora-sim: %s\n", message.c_str());
    return kExitSimulatorError;
}

// The persistent record the device's main firmware leaves in backup SRAM before it starts the updater.
void write_persistent_record(sim::Board& board, const velmora_sim::Options& options) {
    auto& sram = board.backup_sram().contents();
    auto put = [&](size_t offset, uint32_t value) {
        for(int i = 0; i < 4; i++) sram[offset + i] = uint8_t(value >> (8 * i));
    };
    put(0, 0xB00B0005); // magic
    put(4, 1);          // version
    put(8, options.debug ? 1u : 0u);
    put(12, options.boot_mode_update ? 1u : 0u);
}

bool load_otp(const velmora_sim::Options& options, sim::BoardConfig* config, std::string* error) {
    if(options.hw_target) {
        uint8_t* otp1 = config->otp.data();
        otp1[0] = 0x13; // magic 0x3713
        otp1[1] = 0x37;
        otp1[2] = 1; // block number
        otp1[3] = 0;
        const char model[8] = {'V', 'E', 'L', 'M', 'O', 'R', 'A', '1'};
        for(int i = 0; i < 8; i++) otp1[14 + i] = uint8_t(model[i]);
        otp1[22] = 1; // hardware version
        otp1[23] = uint8_t(*options.hw_target);
    }
    if(!options.otp_file.empty()) {
        std::ifstream in(options.otp_file, std::ios::binary);
        if(!in) {
            *error = "cannot open " + options.otp_file;
            return false;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if(bytes.size() > config->otp.size()) {
            *error = options.otp_file + " is larger than the 512-byte OTP area";
            return false;
        }
        for(size_t i = 0; i < bytes.size(); i++) config->otp[i] = uint8_t(bytes[i]);
    }
    return true;
}

void pace_to_wall_clock(std::chrono::steady_clock::time_point start) {
    constexpr uint64_t kStepNs = 10'000'000;
    sim::schedule_in(kStepNs, [start] {
        auto due = start + std::chrono::nanoseconds(sim::now_ns());
        std::this_thread::sleep_until(due);
        pace_to_wall_clock(start);
    });
}

std::string json_escape(const std::string& text) {
    std::string out;
    for(char c : text) {
        if(c == '"' || c == '\\') out += '\\';
        if(static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out;
}

bool write_trace(const std::string& path, std::string* error) {
    std::ofstream out(path, std::ios::trunc);
    if(!out) {
        *error = "cannot write " + path;
        return false;
    }
    out << "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n";
    bool first = true;
    for(const sim::TraceRecord& r : sim::trace_records()) {
        // Threads and the interrupts taken on them nest on one timeline; update stages get their own.
        int tid = (r.category == "task" || r.category == "irq") ? 1 : 2;
        char ts[32];
        std::snprintf(ts, sizeof(ts), "%.3f", double(r.ts_ns) / 1000.0);
        if(!first) out << ",\n";
        first = false;
        out << "{\"name\":\"" << json_escape(r.name) << "\",\"cat\":\"" << json_escape(r.category) << "\",\"ph\":\""
            << r.phase << "\",\"ts\":" << ts << ",\"pid\":1,\"tid\":" << tid << "}";
    }
    out << "\n]}\n";
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    velmora_sim::Options options;
    std::string error;
    if(!velmora_sim::parse_options(argc, argv, &options, &error)) {
        std::fprintf(stderr, "velmora-sim: %s\n%s", error.c_str(), "try velmora-sim --help\n");
        return kExitSimulatorError;
    }
    if(options.help) {
        std::fputs(velmora_sim::usage_text(), stdout);
        return 0;
    }

    sim::BoardConfig config;
    if(!load_otp(options, &config, &error)) return fail(error);
    sim::reset();
    sim::Board board(config);
    if(!options.flash_file.empty() && !board.flash().load_file(options.flash_file, &error)) return fail(error);
    write_persistent_record(board, options);

    board.serial(sim::SerialPort::Usart6).on_tx = [](uint8_t byte, uint32_t) {
        std::fputc(byte, stdout);
        if(byte == '\n') std::fflush(stdout);
    };
    if(options.until_seconds > 0) sim::set_time_limit(uint64_t(options.until_seconds * 1e9));
    if(!options.trace_file.empty()) sim::trace_enable(true);
    if(options.realtime) pace_to_wall_clock(std::chrono::steady_clock::now());

    sim::RunResult result = sim::run(velmora_sim::reset_handler);
    std::fflush(stdout);

    int code = kExitSimulatorError;
    switch(result.reason) {
    case sim::StopReason::Reset: code = kExitReset; break;
    case sim::StopReason::Halted: code = result.exit_code == 0 ? kExitCrash : result.exit_code; break;
    case sim::StopReason::TimeLimit: code = kExitTimeLimit; break;
    case sim::StopReason::Returned: code = fail("the image returned from main"); break;
    case sim::StopReason::Deadlock: code = fail("the virtual core has nothing left to run"); break;
    case sim::StopReason::None: break;
    }
    if(!options.flash_file.empty() && !board.flash().save_file(options.flash_file, &error)) code = fail(error);
    if(!options.trace_file.empty() && !write_trace(options.trace_file, &error)) code = fail(error);
    std::fflush(nullptr);
    // The virtual core's host threads are parked inside the image; end without unwinding them.
    std::_Exit(code);
}
