// velmora-pack: builds update packages and checks them with the image's own format code.
#include "pack_anim.h"
#include "pack_compress.h"
#include "pack_device.h"
#include "pack_dfu.h"
#include "pack_image.h"
#include "pack_stage.h"
#include "pack_tar.h"

#include "storage_host.h"
#include "toolbox/crc32_calc.h"
#include "toolbox/tar/tar_archive.h"
#include "toolbox/update_lib/dfu_file.h"
#include "toolbox/update_lib/update_manifest.h"

#include "tavo/core/log.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// File name that build writes and that check and the updater read at the package root.
constexpr const char* kManifestName = "manifest.json";

const char* const kUsage =
    "usage: velmora-pack COMMAND ...\n"
    "\n"
    "  build OUT_DIR --target N [--dfu FILE | --firmware BIN --address ADDR] [--radio FILE]\n"
    "        [--app FILE] [--stage FILE] [--resources DIR] [--compress none|gzip|heatshrink] [--name TEXT]\n"
    "      make an update package folder with its manifest; the updater reads plain tar resources,\n"
    "      so --compress (default none) only makes archives for other readers\n"
    "  check DIR [--target N]\n"
    "      validate a package as the updater would (device target: N, else the manifest's own);\n"
    "      the exit code is the updater's manifest result when that fails\n"
    "  stage DIR --card IMAGE [--only fw,radio,app,resources]\n"
    "      copy a package onto a card image under /ext/update/, write the pointer file naming its\n"
    "      manifest and the session file (only the listed parts are installed; default all)\n"
    "  image PNG OUT.bin --format I1|L8|RGB888|ARGB8888\n"
    "      an LVGL binary image; I1 takes pictures of at most two colours, L8 and RGB888 lay\n"
    "      translucent pixels over black\n"
    "  anim OUT.anim --fps N [--format auto|L8|RGB888] FRAME.png...\n"
    "      an animation of same-size frames (auto: L8 when every frame is grey, else RGB888)\n";

// Error carrying an exit code: main returns code, so check can exit with the updater's result
// number while other failures exit 1.
struct Failure : std::runtime_error {
    int code;
    Failure(const std::string& text, int exit_code = 1) : std::runtime_error(text), code(exit_code) {}
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file fails here; an empty file gives an empty vector.
    if(!in) throw Failure("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
    // The stream state after the write catches both a file that could not be created and a short
    // write.
    if(!out) throw Failure("cannot write " + path.string());
}

// --key value options after the positional arguments.
std::map<std::string, std::string> parse_options(int argc, char** argv, int first, const std::vector<std::string>& known) {
    std::map<std::string, std::string> options;
    // Every remaining argument must be a known key followed by its value; a stray positional
    // argument is refused as an unknown option, and a repeated key keeps its last value.
    for(int i = first; i < argc; i++) {
        std::string key = argv[i];
        if(std::find(known.begin(), known.end(), key) == known.end()) throw Failure("unknown option " + key);
        if(i + 1 >= argc) throw Failure("option " + key + " needs a value");
        options[key] = argv[++i];
    }
    return options;
}

uint32_t parse_number(const std::string& text, const std::string& what, uint64_t max) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-0 octal; e.g. "0x08002000" passes, "12abc" fails
    // on the end check, and an empty text fails even though strtoull returns 0.
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if(text.empty() || *end != '\0' || value > max) throw Failure("bad " + what + ": " + text);
    return (uint32_t)value;
}

// Help is recognized anywhere on the command line, even in an option's value position.
bool wants_help(int argc, char** argv) {
    for(int i = 1; i < argc; i++) {
        if(std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return true;
    }
    return false;
}

// Opens a DFU file through the image's reader: the CRC, then the headers.
void validate_dfu(Storage* storage, const std::string& path) {
    File* file = storage_file_alloc(storage);
    bool opened = storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING);
    // Each check runs only if the previous one passed; the header check returns a target count,
    // and zero means failure.
    bool crc = opened && dfu_file_validate_crc(file, nullptr, nullptr);
    uint8_t targets = crc ? dfu_file_validate_headers(file, &oxa_dfu_params) : 0;
    // The file is freed before anything is thrown; errors are then reported in the order open,
    // CRC, headers.
    storage_file_free(file);
    if(!opened) throw Failure("Failed to open DFU file " + path);
    if(!crc) throw Failure("DFU file CRC mismatch: " + path);
    if(targets == 0) throw Failure("DFU file headers invalid (signature, size, suffix or ids): " + path);
}

// Writes each payload under OUT_DIR with a fixed name and records it in the manifest object, then
// writes manifest.json last and prints its path.
int cmd_build(int argc, char** argv) {
    if(argc < 3) throw Failure("build needs OUT_DIR");
    fs::path out = argv[2];
    auto options = parse_options(argc, argv, 3,
                                 {"--target", "--dfu", "--firmware", "--address", "--radio", "--app", "--stage",
                                  "--resources", "--compress", "--name"});
    if(!options.count("--target")) throw Failure("build needs --target N");
    uint32_t target = parse_number(options["--target"], "target", 255);
    if(options.count("--dfu") && options.count("--firmware")) throw Failure("give --dfu or --firmware, not both");
    // Comparing the counts rejects --firmware without --address and --address without --firmware.
    if(options.count("--firmware") != options.count("--address")) throw Failure("--firmware needs --address");
    std::string compress = options.count("--compress") ? options["--compress"] : "none";
    if(compress != "none" && compress != "gzip" && compress != "heatshrink") throw Failure("bad --compress: " + compress);

    fs::create_directories(out);
    // Host storage rooted at OUT_DIR lets the device's DFU reader see the written firmware.dfu as
    // "/ext/firmware.dfu".
    Storage* storage = storage_host_alloc(out.c_str(), nullptr);
    cJSON* manifest = cJSON_CreateObject();
    cJSON_AddNumberToObject(manifest, "version", UPDATE_MANIFEST_VERSION);
    cJSON_AddNumberToObject(manifest, "target", target);

    if(options.count("--firmware")) {
        uint32_t address = parse_number(options["--address"], "address", UINT32_MAX);
        // e.g. 0x08002000 passes, while 0x08000100 is not a multiple of the page size and fails.
        if(address % kPackFlashPageSize != 0) throw Failure("--address must start a flash page (8 KiB)");
        std::vector<uint8_t> image = read_file(options["--firmware"]);
        // Both the first and the last byte must lie on a flash page; e.g. 9000 bytes at 0x08002000
        // checks 0x08002000 and 0x08004327.
        if(tavo_hal_flash_get_page_number(address) < 0 ||
           tavo_hal_flash_get_page_number(address + (uint32_t)image.size() - 1) < 0) {
            throw Failure("firmware does not fit the flash at that address");
        }
        write_file(out / "firmware.dfu", pack_dfu_build({{address, image}}));
        cJSON_AddStringToObject(manifest, "updater_dfu", "firmware.dfu");
    } else if(options.count("--dfu")) {
        // A given DFU file is copied unchanged; both routes are then checked by the same reader
        // below.
        write_file(out / "firmware.dfu", read_file(options["--dfu"]));
        cJSON_AddStringToObject(manifest, "updater_dfu", "firmware.dfu");
    }
    if(cJSON_HasObjectItem(manifest, "updater_dfu")) validate_dfu(storage, "/ext/firmware.dfu");
    if(options.count("--radio")) {
        write_file(out / "radio.rps", read_file(options["--radio"]));
        cJSON_AddStringToObject(manifest, "updater_sil_radio_fw", "radio.rps");
    }
    if(options.count("--app")) {
        write_file(out / "app.rps", read_file(options["--app"]));
        cJSON_AddStringToObject(manifest, "updater_sil_fw", "app.rps");
    }
    if(options.count("--stage")) {
        std::vector<uint8_t> stage = read_file(options["--stage"]);
        write_file(out / "updater.bin", stage);
        cJSON_AddStringToObject(manifest, "updater_stage", "updater.bin");
        // A CRC-32 of the stage binary with seed 0, stored in the manifest so a changed
        // updater.bin is detected; the tests append one byte to trigger it.
        cJSON_AddNumberToObject(manifest, "updater_stage_crc32", crc32_calc_buffer(0, stage.data(), stage.size()));
    }
    if(options.count("--resources")) {
        if(!fs::is_directory(options["--resources"])) throw Failure("not a folder: " + options["--resources"]);
        std::vector<PackTarEntry> entries = pack_tar_collect(options["--resources"]);
        std::string name = options.count("--name") ? options["--name"] : "resources";
        // The --name text also becomes the resources version line, and the current time becomes
        // the T line.
        std::string text = pack_resources_manifest(entries, name, (uint64_t)std::time(nullptr));
        // Manifest is added after the listing is made, so it does not list itself; it is archived
        // last because the entries are not sorted again.
        entries.push_back({"Manifest", false, std::vector<uint8_t>(text.begin(), text.end())});
        std::vector<uint8_t> archive = pack_tar_write(entries);
        std::string file = "resources.tar";
        // Compressed archives are written only for other readers; check rejects them because the
        // updater opens plain tar.
        if(compress == "gzip") {
            archive = pack_gzip(archive);
            file = "resources.tar.gz";
        } else if(compress == "heatshrink") {
            archive = pack_heatshrink_archive(archive, 13, 6);
            file = "resources.tar.hs";
        }
        write_file(out / file, archive);
        cJSON_AddStringToObject(manifest, "updater_resources", file.c_str());
    }
    if(options.count("--name")) cJSON_AddStringToObject(manifest, "update_name", options["--name"].c_str());

    char* text = cJSON_Print(manifest);
    std::string json = text;
    cJSON_free(text);
    cJSON_Delete(manifest);
    // The storage is released before manifest.json is written, since only validate_dfu needed it.
    storage_host_free(storage);
    write_file(out / kManifestName, std::vector<uint8_t>(json.begin(), json.end()));
    std::cout << (out / kManifestName).string() << "\n";
    return 0;
}

int cmd_stage(int argc, char** argv) {
    if(argc < 3) throw Failure("stage needs DIR");
    auto options = parse_options(argc, argv, 3, {"--card", "--only"});
    if(!options.count("--card")) throw Failure("stage needs --card IMAGE");
    // Defaults are all true, so without --only every part is installed.
    PackStageParts parts;
    if(options.count("--only")) parts = pack_stage_parse_only(options["--only"]);
    std::cout << pack_stage(argv[2], options["--card"], parts) << "\n";
    return 0;
}

int cmd_image(int argc, char** argv) {
    if(argc < 4) throw Failure("image needs PNG and OUT.bin");
    auto options = parse_options(argc, argv, 4, {"--format"});
    PackImageFormat format;
    if(!options.count("--format")) throw Failure("image needs --format I1|L8|RGB888|ARGB8888");
    // Both the missing and the unknown --format cases fail before the PNG is read.
    if(!pack_image_parse_format(options["--format"], &format)) throw Failure("bad --format: " + options["--format"]);
    std::vector<uint8_t> image = pack_image_encode(pack_picture_read_png(argv[2]), format);
    write_file(argv[3], image);
    return 0;
}

int cmd_anim(int argc, char** argv) {
    if(argc < 3) throw Failure("anim needs OUT.anim");
    std::string out = argv[2];
    std::optional<uint32_t> fps;
    PackAnimFormat format = PackAnimFormat::Auto;
    std::vector<PackPicture> frames;
    // Options and frame paths are mixed freely; frames are taken in command-line order, and any
    // other argument starting with "--" is refused.
    for(int i = 3; i < argc; i++) {
        std::string arg = argv[i];
        if(arg == "--fps" || arg == "--format") {
            if(i + 1 >= argc) throw Failure("option " + arg + " needs a value");
            std::string value = argv[++i];
            // fps must be 0 to 100.
            if(arg == "--fps") fps = parse_number(value, "fps", 100);
            else if(!pack_anim_parse_format(value, &format)) throw Failure("bad --format: " + value);
        } else if(arg.rfind("--", 0) == 0) {
            throw Failure("unknown option " + arg);
        } else {
            frames.push_back(pack_picture_read_png(arg));
        }
    }
    // --fps is required; a missing --fps is caught only after every frame has been read.
    if(!fps) throw Failure("anim needs --fps N (0 to 100)");
    write_file(out, pack_anim_encode(frames, *fps, format));
    return 0;
}

// Validates a package the way the updater would: it loads the manifest through the device code
// with DIR as "/ext", checks that each named file exists, validates the DFU, and unpacks the
// resources archive into a scratch folder.
int cmd_check(int argc, char** argv) {
    if(argc < 3) throw Failure("check needs DIR");
    fs::path dir = argv[2];
    auto options = parse_options(argc, argv, 3, {"--target"});
    if(!fs::is_directory(dir)) throw Failure("not a folder: " + dir.string());

    // The package folder stands in for the card's "/ext"; the image's own code reads it.
    Storage* storage = storage_host_alloc(dir.c_str(), nullptr);
    // Log output from the device code collects here, so the updater's error text can be reported
    // when loading fails.
    std::string log;
    TavoLogHandler handler = {[](const uint8_t* data, size_t size, void* context) {
                                  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
                              },
                              &log};
    // The handler is registered before any manifest is parsed and removed after all cleanup.
    tavo_log_add_handler(handler);

    // An explicit --target sets the device target; otherwise the manifest's own target is used, so
    // a package checks against itself. A missing or unparsable manifest leaves the target
    // unchanged.
    UpdateManifest* probe = updater_manifest_alloc();
    if(options.count("--target")) {
        pack_device_set_hw_target((uint8_t)parse_number(options["--target"], "target", 255));
    } else {
        std::vector<uint8_t> raw = fs::exists(dir / kManifestName) ? read_file(dir / kManifestName) : std::vector<uint8_t>{};
        if(!raw.empty() && updater_manifest_init_from_memory(probe, raw.data(), raw.size())) {
            pack_device_set_hw_target(updater_manifest_get_target(probe));
        }
    }
    updater_manifest_free(probe);

    UpdateConfig* config = update_config_alloc();
    std::string manifest_path = std::string("/ext/") + kManifestName;
    // Loads "/ext/manifest.json", which the host storage maps to DIR/manifest.json.
    UpdateConfigValidation result = update_config_load(config, manifest_path.c_str());
    std::string problem;
    if(result != UpdateConfigValidationOK) {
        size_t start = log.find("[E][Updater] ");
        // The message is the log text after the first 'm' that follows the "[E][Updater] " tag,
        // cut at a carriage return; with no such tag it is "manifest invalid".
        problem = start == std::string::npos ? "manifest invalid" : log.substr(log.find("m", start + 13) + 1);
        problem = problem.substr(0, problem.find('\r'));
    } else {
        UpdateManifest* manifest = update_config_get_manifest(config);
        const UpdateManifestPath kinds[] = {UpdateManifestPathResources, UpdateManifestPath917,
                                            UpdateManifestPath917Radio, UpdateManifestPathDfu};
        try {
            for(UpdateManifestPath kind : kinds) {
                const char* path = tavo_string_get_cstr(updater_manifest_get_path(manifest, kind));
                // Only paths set in the manifest are checked; they are device paths resolved under
                // DIR.
                if(*path && !storage_file_exists(storage, path)) throw Failure(std::string("missing file ") + path);
            }
            const char* dfu = tavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathDfu));
            if(*dfu) validate_dfu(storage, dfu);
            const char* resources = tavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathResources));
            if(*resources) {
                // Walk the archive through the image's tar module into a scratch folder.
                char tmpl[] = "/tmp/velmora_pack_check_XXXXXX";
                std::string scratch = mkdtemp(tmpl);
                fs::create_directories(scratch + "/unpack");
                // e.g. the device path "/ext/resources.tar" becomes DIR/resources.tar, copied into
                // the scratch folder as "archive".
                fs::copy_file(dir / fs::path(resources).lexically_relative("/ext"), scratch + "/archive");
                Storage* unpack = storage_host_alloc(scratch.c_str(), nullptr);
                // The updater opens the archive as plain tar: a compressed one would fail on the device.
                std::vector<uint8_t> head = read_file(scratch + "/archive");
                // The first four bytes are enough to spot the gzip magic or the heatshrink "HSDS"
                // header.
                head.resize(std::min<size_t>(head.size(), 4));
                const bool gzip = head.size() >= 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08;
                const bool heatshrink = head.size() == 4 && std::string(head.begin(), head.end()) == "HSDS";
                TarArchive* archive = tar_archive_alloc(unpack);
                bool ok = false;
                // A compressed archive is never opened; a plain one must both open and unpack
                // fully to pass.
                if(!gzip && !heatshrink && tar_archive_open(archive, "/ext/archive", TarOpenModeRead)) {
                    ok = tar_archive_unpack_to(archive, "/ext/unpack", nullptr);
                }
                tar_archive_free(archive);
                storage_host_free(unpack);
                // The scratch folder is removed before any throw, so a bad archive leaves nothing
                // behind.
                fs::remove_all(scratch);
                if(gzip || heatshrink) {
                    throw Failure(std::string("resources archive is ") + (gzip ? "gzip" : "heatshrink") +
                                  "-compressed; the updater reads plain tar only: " + resources);
                }
                if(!ok) throw Failure(std::string("resources archive cannot be unpacked: ") + resources);
            }
        } catch(const Failure& failure) {
            // Catching here lets the cleanup below run on every path; only Failure is caught.
            problem = failure.what();
        }
    }
    update_config_free(config);
    storage_host_free(storage);
    tavo_log_remove_handler(handler);
    // A manifest load failure exits with the updater's own result code; any other problem exits 1.
    if(result != UpdateConfigValidationOK) throw Failure(problem + " (result " + std::to_string(result) + ")", result);
    if(!problem.empty()) throw Failure(problem);
    std::cout << "package OK\n";
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if(argc < 2 || wants_help(argc, argv)) {
        std::cout << kUsage;
        // With no command the usage is printed and the exit code is 2; a help request exits 0.
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    try {
        if(command == "build") return cmd_build(argc, argv);
        if(command == "check") return cmd_check(argc, argv);
        if(command == "stage") return cmd_stage(argc, argv);
        if(command == "image") return cmd_image(argc, argv);
        if(command == "anim") return cmd_anim(argc, argv);
        throw Failure("unknown command " + command + " (see --help)");
    } catch(const Failure& failure) {
        std::cerr << "velmora-pack: " << failure.what() << "\n";
        return failure.code;
    } catch(const std::exception& error) {
        std::cerr << "velmora-pack: " << error.what() << "\n";
        return 1;
    }
}
