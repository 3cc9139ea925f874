// velmora-sim: the updater image on the virtual STM32U5 board.
#include "arm_run.h"
#include "board.h"
#include "devices.h"
#include "image_memory.h"
#include "options.h"
#include "run_stats.h"
#include "scenario.h"
#include "sim_core.h"
#include "startup.h"

#if defined(VELMORA_SIM_HAVE_CARD)
#include "sdcard_attach.h"
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using velmora_sim::kExitCrash;
using velmora_sim::kExitIdle;
using velmora_sim::kExitPowerOff;
using velmora_sim::kExitReset;
using velmora_sim::kExitSimulatorError;
using velmora_sim::kExitTimeLimit;

namespace {

// Prints one prefixed line to stderr and returns the simulator-error exit code, so callers can
// write "return fail(...)" or "code = fail(...)".
int fail(const std::string& message) {
    std::fprintf(stderr, "velmora-sim: %s\n", message.c_str());
    return kExitSimulatorError;
}

// The persistent record the device's main firmware leaves in backup SRAM before it starts the updater.
void write_persistent_record(sim::Board& board, const velmora_sim::Options& options) {
    // The record is stored as four 32-bit words at offsets 0, 4, 8 and 12; the debug and boot-mode
    // flags become 1 or 0.
    auto& sram = board.backup_sram().contents();
    auto put = [&](size_t offset, uint32_t value) {
        // Least significant byte first: 0x01020304 at offset 0 becomes bytes 04 03 02 01.
        for(int i = 0; i < 4; i++) sram[offset + i] = uint8_t(value >> (8 * i));
    };
    put(0, 0xB00B0005); // magic
    put(4, 1);          // version
    put(8, options.debug ? 1u : 0u);
    put(12, options.boot_mode_update ? 1u : 0u);
}

// parse_options does not let both sources be given together. Bytes that neither source writes keep
// the values they had in config.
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
        // A shorter file fills only its own length from byte 0, and the rest of the area is left
        // as it was.
        if(bytes.size() > config->otp.size()) {
            *error = options.otp_file + " is larger than the 512-byte OTP area";
            return false;
        }
        for(size_t i = 0; i < bytes.size(); i++) config->otp[i] = uint8_t(bytes[i]);
    }
    return true;
}

// Quotes and backslashes get a backslash in front of them, and control characters below 0x20 are
// dropped rather than escaped, so "a\"b" comes out as a\\\"b with no newline left in it.
std::string json_escape(const std::string& text) {
    std::string out;
    for(char c : text) {
        if(c == '"' || c == '\\') out += '\\';
        if(static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out;
}

// Writes every recorded event as one JSON object in the traceEvents array, with a comma before
// each one except the first; it returns false when the file cannot be opened or any write fails.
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
        // Trace-event timestamps are in microseconds, so 1234567 ns becomes "1234.567".
        std::snprintf(ts, sizeof(ts), "%.3f", double(r.ts_ns) / 1000.0);
        if(!first) out << ",\n";
        first = false;
        out << "{\"name\":\"" << json_escape(r.name) << "\",\"cat\":\"" << json_escape(r.category) << "\",\"ph\":\""
            << r.phase << "\",\"ts\":" << ts << ",\"pid\":1,\"tid\":" << tid << "}";
    }
    out << "\n]}\n";
    return bool(out);
}

#if defined(VELMORA_SIM_HAVE_CARD)
// The returned attachment is kept in main for the whole run, which keeps the card model in place
// until exit.
std::unique_ptr<sim::SdcardAttachment> attach_card(sim::Board& board, const velmora_sim::Options& options,
                                                   const velmora_sim::Scenario& scenario, std::string* error) {
    return sim::sdcard_attach(board, options.card_file, options.emmc, scenario.section("card"), error);
}
#else
// Without a card model, a run that asks for no card still gets a non-null placeholder, so main's
// null check only catches the --card error.
std::unique_ptr<int> attach_card(sim::Board&, const velmora_sim::Options& options, const velmora_sim::Scenario&,
                                 std::string* error) {
    if(options.card_file.empty()) return std::make_unique<int>(0);
    *error = "--card: this build has no storage-card model";
    return nullptr;
}
#endif

// The run stops at whichever comes first: the --until limit, or the idle limit's span without work.
// A limit of 0 stands for none.
class RunLimits {
public:
    // Seconds become whole nanoseconds: 1.5 s is 1500000000 ns; an option's 0 stays 0, which
    // stands for no limit.
    RunLimits(double until_seconds, double idle_limit_seconds)
        : until_ns_(uint64_t(until_seconds * 1e9)), idle_ns_(uint64_t(idle_limit_seconds * 1e9)) {}
    // Called at start-up and on each board activity, it moves the simulator's stop time to a full
    // idle span after now.
    void work_seen() { sim::set_time_limit(limit_from(sim::now_ns())); }
    // Tells main whether a time-limit stop came from --until rather than from the idle span.
    bool until_reached() const { return until_ns_ != 0 && sim::now_ns() >= until_ns_; }

private:
    // With --until 1800 and an idle limit of 10 at now = 5 s, idle_end is 15 s and the smaller
    // value, 15 s, is the limit; without an idle limit the run stops only at --until.
    uint64_t limit_from(uint64_t now) const {
        if(idle_ns_ == 0) return until_ns_;
        const uint64_t idle_end = now + idle_ns_;
        return until_ns_ != 0 ? std::min(until_ns_, idle_end) : idle_end;
    }
    uint64_t until_ns_;
    uint64_t idle_ns_;
};

// Restarts the image on the next run: the core and the peripherals reset, the image's memory as the
// loader left it; time, device events, the backup domain, the flash and the chip models stay.
bool prepare_restart(sim::Board& board, const velmora_sim::ImageMemory& image, bool arm_core, std::string* error) {
    // The ARM core reloads the image itself at boot, so no captured memory is needed and this path
    // works without the gathered range.
    if(arm_core) {
        // The ARM core loads the image afresh at every boot.
        sim::reset_core();
        board.system_reset();
        board.clear_reset_cause();
        return true;
    }
    // The host-built image runs in this process's own memory, so a restart needs the captured
    // copy; without the linked range the run cannot go on.
    if(!image.supported()) {
        *error = "the image restarted, but this build cannot reload the image's memory";
        return false;
    }
    // The core is reset before the memory is restored, then the peripherals, and the reset cause
    // is cleared last so that the cause checked after the next run comes from that run.
    sim::reset_core();
    image.restore();
    board.system_reset();
    board.clear_reset_cause();
    return true;
}

// restarts counts from 0, so the run fails at the 17th option-byte reload in a row.
constexpr int kMaxRestarts = 16;

} // namespace

// Order matters: OTP and scenario settings go into config before the board is built from it, the
// image memory is captured before anything of the image runs, and the persistent record and
// devices come after the flash has been loaded.
int main(int argc, char** argv) {
    velmora_sim::RunStats stats;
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

    velmora_sim::Scenario scenario;
    if(!options.scenario_file.empty() && !scenario.load_file(options.scenario_file, &error)) return fail(error);
    sim::BoardConfig config;
    if(!load_otp(options, &config, &error)) return fail(error);
    if(!scenario.apply_board(&config, &error)) return fail(options.scenario_file + ": " + error);
    // The image's memory as the loader leaves it, before any of it has run.
    velmora_sim::ImageMemory image;
    // Nothing of the image has run yet at this point, so the copy holds its initial data and zero
    // areas for later restarts.
    image.capture();

    sim::reset();
    sim::Board board(config);
    if(!options.flash_file.empty() && !board.flash().load_file(options.flash_file, &error)) return fail(error);
    write_persistent_record(board, options);
    std::unique_ptr<velmora_sim::BoardDevices> devices = velmora_sim::BoardDevices::create(board, scenario, &error);
    if(!devices) return fail(options.scenario_file + ": " + error);
    if(!options.screens_dir.empty()) {
        std::error_code made;
        // The error_code form means that an existing or uncreatable folder does not stop the run.
        std::filesystem::create_directories(options.screens_dir, made);
        devices->displays().record_screens(options.screens_dir);
    }
    // The charger's power switch: a power reset restarts the system like a reset request does, which
    // ends the run; ship mode and shutdown leave the device without power, which ends it as well.
    devices->power().charger().on_power_action = [](sim::Bq25798PowerAction action) {
        // Flushes the image's log first, so that the message below appears after the log lines
        // that led to it.
        std::fflush(stdout);
        if(action == sim::Bq25798PowerAction::SystemReset) {
            std::fprintf(stderr, "velmora-sim: the charger power-cycled the system at %.6f s\n",
                         double(sim::now_ns()) / 1e9);
            sim::system_reset();
        }
        std::fprintf(stderr, "velmora-sim: the charger switched the system off (%s) at %.6f s\n",
                     action == sim::Bq25798PowerAction::ShipMode ? "ship mode" : "shutdown",
                     double(sim::now_ns()) / 1e9);
        sim::halt(kExitPowerOff);
    };
    auto card = attach_card(board, options, scenario, &error);
    if(!card) return fail(error);
    velmora_sim::ArmImageRun arm(board);
    if(options.core_arm &&
       !arm.load(options.image_file.empty() ? velmora_sim::default_arm_image() : options.image_file, &error))
        return fail(error);

    // USART6 carries the image's log. Each finished line is flushed and its virtual time recorded,
    // which gives the stats' last-log-line time.
    board.serial(sim::SerialPort::Usart6).on_tx = [&stats](uint8_t byte, uint32_t) {
        std::fputc(byte, stdout);
        if(byte == '\n') {
            std::fflush(stdout);
            stats.log_line_ended(sim::now_ns());
        }
    };
    RunLimits limits(options.until_seconds, options.idle_limit_seconds);
    board.on_activity = [&limits] { limits.work_seen(); };
    // Sets the first stop time before anything has run; later, each board activity pushes it
    // forward.
    limits.work_seen();
    if(!options.trace_file.empty()) sim::trace_enable(true);
    if(options.realtime) sim::set_realtime(true);
    devices->start();

    int code = kExitSimulatorError;
    // Only resets caused by an option-byte launch go round the loop again; every other stop sets
    // the exit code and leaves the loop.
    for(int restarts = 0;; restarts++) {
        sim::RunResult result =
            options.core_arm ? sim::run([&arm] { arm.boot(); }) : sim::run(velmora_sim::reset_handler);
        std::fflush(stdout);
        // Sampled after every run, including those ended by a restart.
        stats.sample_heap();
        if(result.reason == sim::StopReason::Reset &&
           board.reset_cause() == sim::Board::ResetCause::OptionByteLaunch) {
            if(restarts == kMaxRestarts) {
                code = fail("the image keeps resetting itself");
                break;
            }
            std::fprintf(stderr, "velmora-sim: option-byte reload at %.6f s: the image restarts from main\n",
                         double(sim::now_ns()) / 1e9);
            if(!prepare_restart(board, image, options.core_arm, &error)) {
                code = fail(error);
                break;
            }
            continue;
        }
        switch(result.reason) {
        case sim::StopReason::Reset: code = kExitReset; break;
        // A halt with exit code 0 counts as a crash, while a non-zero code, such as the power-off
        // one set by the charger, is passed through.
        case sim::StopReason::Halted: code = result.exit_code == 0 ? kExitCrash : result.exit_code; break;
        // The same stop reason covers both limits, and until_reached decides which one it was.
        case sim::StopReason::TimeLimit: code = limits.until_reached() ? kExitTimeLimit : kExitIdle; break;
        case sim::StopReason::Returned: code = fail("the image returned from main"); break;
        case sim::StopReason::Deadlock: code = fail("the virtual core has nothing left to run"); break;
        // None leaves code at its simulator-error start value.
        case sim::StopReason::None: break;
        }
        break;
    }
    if(!options.dump_dir.empty()) {
        std::error_code made;
        std::filesystem::create_directories(options.dump_dir, made);
        if(!devices->dump(options.dump_dir, &error)) code = fail(error);
    }
    // The flash is saved even after a failed run, and each later failure replaces the exit code.
    if(!options.flash_file.empty() && !board.flash().save_file(options.flash_file, &error)) code = fail(error);
    if(!options.trace_file.empty() && !write_trace(options.trace_file, &error)) code = fail(error);
    if(options.core_arm) stats.set_instructions(arm.instructions());
    if(!options.stats_file.empty() && !stats.write(options.stats_file, code, sim::now_ns(), &error)) code = fail(error);
    // Removes the callback that refers to the local limits, so no late activity calls into it.
    board.on_activity = nullptr;
    // std::_Exit does not flush stdio, so every stream is flushed here first.
    std::fflush(nullptr);
    // The virtual core's host threads are parked inside the image; end without unwinding them.
    std::_Exit(code);
}
