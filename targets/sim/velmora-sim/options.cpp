/*
 * Turns velmora-sim's command line into an Options record and supplies the help text.
 * parse_options walks the arguments once, left to right, and writes each recognised option into
 * the record the caller passes in. Options that take a value consume the next argument through a
 * shared lambda, and numbers go through parse_unsigned or parse_seconds, which accept a value only
 * when the whole text is a number in range. Rules that involve more than one option are checked
 * after the walk, so they hold whatever order the options came in, and the first error ends
 * parsing with one line in the error text.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace velmora_sim {

// The text is a fixed string that describes options, scenario keys and exit codes handled in
// parse_options and main, so a change there needs the same change here by hand.
const char* usage_text() {
    return "usage: velmora-sim [OPTIONS]\n"
           "\n"
           "Boots the updater image from main on the virtual STM32U5 board with its chip models; the log UART\n"
           "(USART6) goes to standard output.\n"
           "\n"
           "  --card IMAGE           storage-card image for the SD card model; without it no medium answers\n"
           "  --emmc                 with --card: the eMMC model instead of the SD card\n"
           "  --flash FILE           internal-flash contents; created erased when missing, written back at exit\n"
           "  --hw-target N          hardware target number in OTP block 1 (without it or --otp, OTP is empty)\n"
           "  --otp FILE             full OTP contents (up to 512 bytes; the rest stays erased)\n"
           "  --boot-mode MODE       normal or update: the boot mode of the persistent record at power-on\n"
           "  --debug                set the debug flag of the persistent record at power-on\n"
           "  --scenario FILE        device-model settings and injected faults (JSON object with the sections\n"
           "                         \"siwx917\", \"charger\", \"usb\", \"card\" and \"board\"; each model reads its own)\n"
           "  --screens DIR          a PNG of each panel whenever it shows a new image\n"
           "  --trace FILE           timeline of threads, interrupts and update stages (Chrome trace-event JSON)\n"
           "  --stats FILE           at exit, the run as a JSON object: exit_code, exit_reason, virtual_time_s,\n"
           "                         wall_time_s, virtual_per_wall, heap_size, heap_peak_used (the image heap's\n"
           "                         highest use in bytes), heap_peak_percent, last_log_line_s (virtual time\n"
           "                         at which the log UART finished its last line), and on the ARM core\n"
           "                         instructions (executed by the emulated core)\n"
           "  --dump DIR             at exit, the chip models' state as files: siwx917_radio_stack.bin (slot 0)\n"
           "                         and siwx917_application.bin (slot 1) when installed, siwx917_state.json (what\n"
           "                         the SiWx917 runs: held_in_reset, starting, boot_loader or normal, its reset\n"
           "                         and boot-select levels, its boot counts), backup_sram.bin, otp.bin\n"
           "  --until SECONDS        virtual-time limit\n"
           "  --idle-limit SECONDS   virtual time without work after which the run ends as idle (default 10;\n"
           "                         0: never, for runs of a device at rest that only --until ends)\n"
           "  --realtime             pace virtual time to the wall clock\n"
           "  --core host|arm        host (default): the image built for this machine; arm: the chip image's\n"
           "                         instructions on an emulated Cortex-M33 against the same models\n"
           "  --image ELF            with --core arm, the image to run (default: the stm32u5 build's ELF)\n"
           "  --help                 this text\n"
           "\n"
           "Resets: a system reset request of the image (SYSRESETREQ; in this image only the update task makes\n"
           "one, after a successful update, to leave the updater) ends the run. Any other reset, such as the\n"
           "option-byte reload at start-up, restarts the image from main with the backup domain (persistent\n"
           "record, RTC and its backup registers, backup SRAM), the flash and the chip models kept.\n"
           "\n"
           "Idle: the system counts as idle while the image writes to none of the registers of the serial\n"
           "ports, the flash controller, SPI1 (back display) or SDMMC1 (storage card); periodic ticks, timers\n"
           "and charger polls do not count as work. A run ends as idle once that lasts --idle-limit seconds.\n"
           "\n"
           "Power: without a \"charger\" section the charger is present with a battery at 3800 mV and no\n"
           "USB cable is plugged in, so the power service starts as on a device running from its battery.\n"
           "A power reset through the charger (BATFET reset) ends the run like a system reset request; ship\n"
           "mode and shutdown switch the system off and end the run with exit code 5.\n"
           "\n"
           "Board: the \"board\" section takes \"pa15_pupen\" and \"debugger\" (true or false), \"flash_size_kib\"\n"
           "(the factory flash-size word) and \"flash_stuck_word\": {\"address\": A, \"bits\": M}, a flash word\n"
           "whose bits M (all 32 without \"bits\") stay erased: it programs without a controller error and only\n"
           "reads back different. Numbers are JSON numbers or texts such as \"0x08040000\".\n"
           "\n"
           "Exit codes: 0 the image requested a system reset (after a successful update) or the charger\n"
           "power-cycled the system; 1 the system stayed idle for the --idle-limit (the image rests on its\n"
           "Fail scene); 2 crash report; 3 simulator error (bad option, missing file, malformed scenario);\n"
           "4 the --until limit came first; 5 the charger switched the system off (ship mode or shutdown).\n";
}

namespace {

// Base 0 lets strtoul read decimal, 0x hexadecimal and leading-zero octal: "16" and "0x10" both
// give 16, while "010" gives 8. A negative text such as "-1" wraps to a very large unsigned long
// and fails the max test.
bool parse_unsigned(const char* text, unsigned max, unsigned* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    // An empty text would parse as 0 with end still at the start, so it is refused outright; *end
    // refuses trailing characters, so "12a" fails. On failure *out keeps its earlier value.
    if(!*text || *end || v > max) return false;
    *out = static_cast<unsigned>(v);
    return true;
}

// A virtual-time span of at most 1e9 s (longer would overflow the nanosecond clock); `zero_ok` admits 0.
bool parse_seconds(const char* text, double* out, bool zero_ok) {
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    // The test is written as !(s >= 0) rather than s < 0 so that "nan", which fails every
    // comparison, is refused, and "inf" fails the 1e9 bound. For example "1e3" gives 1000 and
    // passes, while "0" passes only when zero_ok is set.
    if(!*text || *end || !(zero_ok ? s >= 0 : s > 0) || s > 1e9) return false;
    *out = s;
    return true;
}

} // namespace

// An option that appears twice keeps its last value. --help only sets a flag and parsing goes on,
// so "--help --bogus" still fails with an unknown-option error.
bool parse_options(int argc, char** argv, Options* options, std::string* error) {
    for(int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Takes i by reference and steps it past the value, so the loop never reads a value as an
        // option: "--flash --debug" stores "--debug" as the flash file name. When the option is
        // the last argument, it returns nullptr and sets the error.
        auto value = [&](const char* name) -> const char* {
            if(i + 1 >= argc) {
                *error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if(arg == "--help" || arg == "-h") {
            options->help = true;
        } else if(arg == "--flash") {
            const char* v = value("--flash");
            if(!v) return false;
            options->flash_file = v;
        } else if(arg == "--hw-target") {
            const char* v = value("--hw-target");
            unsigned n = 0;
            if(!v) return false;
            // The limit of 255 matches the single OTP byte that main writes the target number
            // into.
            if(!parse_unsigned(v, 255, &n)) {
                *error = "--hw-target takes a number from 0 to 255";
                return false;
            }
            // Stored in an optional, so --hw-target 0 still counts as given, both in the check
            // after the loop and in main's load_otp.
            options->hw_target = n;
        } else if(arg == "--otp") {
            const char* v = value("--otp");
            if(!v) return false;
            options->otp_file = v;
        } else if(arg == "--boot-mode") {
            const char* v = value("--boot-mode");
            if(!v) return false;
            // strcmp needs an exact, lowercase match; neither prefixes nor other cases are
            // accepted.
            if(std::strcmp(v, "normal") == 0) options->boot_mode_update = false;
            else if(std::strcmp(v, "update") == 0) options->boot_mode_update = true;
            else {
                *error = "--boot-mode takes normal or update";
                return false;
            }
        } else if(arg == "--debug") {
            options->debug = true;
        } else if(arg == "--until") {
            const char* v = value("--until");
            if(!v) return false;
            // zero_ok is false here because 0 in the record means no time limit, which is already
            // the default.
            if(!parse_seconds(v, &options->until_seconds, false)) {
                *error = "--until takes a positive number of seconds";
                return false;
            }
        } else if(arg == "--idle-limit") {
            const char* v = value("--idle-limit");
            if(!v) return false;
            // zero_ok is true: 0 is accepted and turns the idle stop off, which leaves --until as
            // the only limit on the run.
            if(!parse_seconds(v, &options->idle_limit_seconds, true)) {
                *error = "--idle-limit takes a number of seconds, 0 for none";
                return false;
            }
        } else if(arg == "--realtime") {
            options->realtime = true;
        } else if(arg == "--trace") {
            const char* v = value("--trace");
            if(!v) return false;
            options->trace_file = v;
        } else if(arg == "--stats") {
            const char* v = value("--stats");
            if(!v) return false;
            options->stats_file = v;
        } else if(arg == "--screens") {
            const char* v = value("--screens");
            if(!v) return false;
            options->screens_dir = v;
        } else if(arg == "--scenario" || arg == "--dump" || arg == "--card") {
            // Three path options share this branch: arg names the option in the missing-value
            // error, and the nested conditional on the next line chooses which string field
            // receives the value.
            const char* v = value(arg.c_str());
            if(!v) return false;
            (arg == "--scenario" ? options->scenario_file : arg == "--dump" ? options->dump_dir : options->card_file) = v;
        } else if(arg == "--emmc") {
            options->emmc = true;
        } else if(arg == "--core") {
            const char* v = value("--core");
            if(!v) return false;
            // Host is the default; only "arm" selects the emulated core, and "--image" is only
            // valid together with it.
            if(std::strcmp(v, "host") == 0) options->core_arm = false;
            else if(std::strcmp(v, "arm") == 0) options->core_arm = true;
            else {
                *error = "--core takes host or arm";
                return false;
            }
        } else if(arg == "--image") {
            const char* v = value("--image");
            if(!v) return false;
            options->image_file = v;
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    // Checked after the loop, so "--emmc --card x" and "--card x --emmc" are both accepted.
    if(options->emmc && options->card_file.empty()) {
        *error = "--emmc needs --card";
        return false;
    }
    // The image path is only read for the ARM core, so giving it with the host core is refused
    // rather than quietly ignored.
    if(!options->image_file.empty() && !options->core_arm) {
        *error = "--image needs --core arm";
        return false;
    }
    // Both fill the start of the OTP area, and load_otp writes the file after the block-1 fields
    // from byte 0 onwards, so the file would overwrite the target number.
    if(options->hw_target && !options->otp_file.empty()) {
        *error = "--hw-target and --otp exclude each other";
        return false;
    }
    return true;
}

} // namespace velmora_sim
