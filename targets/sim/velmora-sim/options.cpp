#include "options.h"

#include <cstdlib>
#include <cstring>

namespace velmora_sim {

const char* usage_text() {
    return "usage: velmora-sim [OPTIONS]\n"
           "\n"
           "Boots the updater image on the virtual STM32U5 board; the log UART (USART6) goes to standard output.\n"
           "\n"
           "  --flash FILE           internal-flash contents; created erased when missing, written back at exit\n"
           "  --hw-target N          hardware target number in OTP block 1 (without it or --otp, OTP is empty)\n"
           "  --otp FILE             full OTP contents (up to 512 bytes; the rest stays erased)\n"
           "  --boot-mode MODE       normal or update: the boot mode of the persistent record at power-on\n"
           "  --debug                set the debug flag of the persistent record at power-on\n"
           "  --until SECONDS        virtual-time limit\n"
           "  --realtime             pace virtual time to the wall clock\n"
           "  --trace FILE           timeline of threads, interrupts and update stages (Chrome trace-event JSON)\n"
           "  --card IMAGE           storage-card image for the SD card model (not available yet)\n"
           "  --emmc                 with --card: the eMMC model instead of the SD card (not available yet)\n"
           "  --scenario FILE        device-model settings and injected faults, JSON (not available yet)\n"
           "  --screens DIR          a PNG of each panel whenever it shows a new image (not available yet)\n"
           "  --dump DIR             the chip models' state as files at exit (not available yet)\n"
           "  --help                 this text\n"
           "\n"
           "Exit codes: 0 the image reset the device (after a successful update); 1 the image stayed idle on its\n"
           "Fail scene for 10 virtual seconds; 2 crash report; 3 simulator error (bad option, missing file);\n"
           "4 the --until limit came first.\n";
}

namespace {

bool parse_unsigned(const char* text, unsigned max, unsigned* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if(!*text || *end || v > max) return false;
    *out = static_cast<unsigned>(v);
    return true;
}

} // namespace

bool parse_options(int argc, char** argv, Options* options, std::string* error) {
    for(int i = 1; i < argc; i++) {
        std::string arg = argv[i];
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
            if(!parse_unsigned(v, 255, &n)) {
                *error = "--hw-target takes a number from 0 to 255";
                return false;
            }
            options->hw_target = n;
        } else if(arg == "--otp") {
            const char* v = value("--otp");
            if(!v) return false;
            options->otp_file = v;
        } else if(arg == "--boot-mode") {
            const char* v = value("--boot-mode");
            if(!v) return false;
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
            char* end = nullptr;
            double s = std::strtod(v, &end);
            if(!*v || *end || !(s > 0) || s > 1e9) {
                *error = "--until takes a positive number of seconds";
                return false;
            }
            options->until_seconds = s;
        } else if(arg == "--realtime") {
            options->realtime = true;
        } else if(arg == "--trace") {
            const char* v = value("--trace");
            if(!v) return false;
            options->trace_file = v;
        } else if(arg == "--card" || arg == "--emmc" || arg == "--scenario" || arg == "--screens" || arg == "--dump") {
            *error = arg + " is not available in this build yet";
            return false;
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    if(options->hw_target && !options->otp_file.empty()) {
        *error = "--hw-target and --otp exclude each other";
        return false;
    }
    return true;
}

} // namespace velmora_sim
