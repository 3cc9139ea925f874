/*
 * Stages an update package onto a card image. It first checks that the folder holds manifest.json
 * and that the image is a card the device can mount. It then copies the folder tree to
 * /ext/update/<folder name>, writes the pointer file holding that manifest's device path, and
 * writes a session JSON whose four flags pick the parts to install. Card access goes through
 * card::Image::volume_path and FatFs calls, with card::check turning bad results into exceptions.
 * pack_stage_parse_only turns a --only list into those flags.
 */
#include "pack_stage.h"

#include "card_image.h"
#include "toolbox/update_lib/update_manifest.h"
#include "toolbox/update_lib/updater_session.h"

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kStageRoot = "/ext/update";
constexpr const char* kManifestName = "manifest.json";
// The updater reads at most this many bytes of the pointer file.
constexpr size_t kPointerMax = 255;

void make_dir(const std::string& device_path) {
    FRESULT r = f_mkdir(card::Image::volume_path(device_path).c_str());
    // An existing folder is accepted, so staging the same package again reuses its folders.
    if(r != FR_EXIST) card::check(r, device_path);
}

void write_card_file(const std::string& device_path, const std::string& data) {
    FIL file;
    card::check(f_open(&file, card::Image::volume_path(device_path).c_str(), FA_WRITE | FA_CREATE_ALWAYS), device_path);
    UINT written = 0;
    // Empty data skips f_write and leaves written at 0, which still matches the size check below.
    FRESULT r = data.empty() ? FR_OK : f_write(&file, data.data(), (UINT)data.size(), &written);
    // The file is closed before either result is checked, so a failed write still closes it; the
    // write error is reported ahead of the close error.
    FRESULT closed = f_close(&file);
    card::check(r, device_path);
    card::check(closed, device_path);
    // A write that returns FR_OK but stores fewer bytes means the volume ran out of space.
    if(written != data.size()) throw card::Error(device_path + ": card full");
}

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if(!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void copy_tree(const fs::path& from, const std::string& to) {
    make_dir(to);
    std::vector<fs::directory_entry> entries{fs::directory_iterator(from), fs::directory_iterator()};
    for(const fs::directory_entry& entry : entries) {
        // Device paths are always joined with '/', whatever the host separator is.
        std::string target = to + "/" + entry.path().filename().string();
        // Entries that are neither folders nor regular files are skipped without an error.
        if(entry.is_directory()) {
            copy_tree(entry.path(), target);
        } else if(entry.is_regular_file()) {
            write_card_file(target, read_host_file(entry.path()));
        }
    }
}

// firmware maps to the u5 flag, app to the 917 firmware flag, and radio to the 917 radio stack
// flag. cJSON_Print puts a tab after each colon, which the tests match.
std::string session_json(const PackStageParts& parts) {
    cJSON* json = cJSON_CreateObject();
    cJSON_AddBoolToObject(json, "do_update_u5_firmware", parts.firmware);
    cJSON_AddBoolToObject(json, "do_update_917_firmware", parts.app);
    cJSON_AddBoolToObject(json, "do_update_917_radio_stack", parts.radio);
    cJSON_AddBoolToObject(json, "do_update_resources", parts.resources);
    char* printed = cJSON_Print(json);
    std::string text = printed;
    cJSON_free(printed);
    cJSON_Delete(json);
    return text;
}

} // namespace

PackStageParts pack_stage_parse_only(const std::string& list) {
    // Starts from all false, unlike the struct's defaults, so only listed parts are enabled; an
    // empty list gives no items and every flag false, and an empty item such as in "fw,,app"
    // throws.
    PackStageParts parts{false, false, false, false};
    std::stringstream items(list);
    for(std::string item; std::getline(items, item, ',');) {
        if(item == "fw") parts.firmware = true;
        else if(item == "radio") parts.radio = true;
        else if(item == "app") parts.app = true;
        else if(item == "resources") parts.resources = true;
        else throw std::runtime_error("unknown part in --only: '" + item + "' (fw, radio, app, resources)");
    }
    return parts;
}

std::string pack_stage(const std::string& package_dir, const std::string& card_image, const PackStageParts& parts) {
    fs::path package = fs::path(package_dir).lexically_normal();
    // lexically_normal keeps a trailing separator, so "out/pkg/" has an empty filename; its parent
    // path "out/pkg" then supplies the name "pkg".
    if(package.filename().empty()) package = package.parent_path();
    if(!fs::is_regular_file(package / kManifestName)) {
        throw std::runtime_error("no " + std::string(kManifestName) + " in " + package.string());
    }
    // e.g. package "out/pkg" gives destination "/ext/update/pkg" and manifest
    // "/ext/update/pkg/manifest.json".
    std::string destination = std::string(kStageRoot) + "/" + package.filename().string();
    std::string manifest = destination + "/" + kManifestName;
    // All of these checks run before the image is opened, so a failing one leaves the card
    // untouched.
    if(manifest.size() > kPointerMax) throw std::runtime_error("manifest path longer than 255 bytes: " + manifest);
    if(!fs::exists(card_image)) throw std::runtime_error("no card image " + card_image);

    card::Image image(card_image, false);
    // A package staged on a card the device cannot mount would never be found.
    image.require_device_card(card_image);
    // The stage root is made first because copy_tree creates only the package folder, not its
    // parents.
    make_dir(kStageRoot);
    copy_tree(package, destination);
    // The pointer file holds the manifest path with no trailing newline.
    write_card_file(UPDATE_POINTER_FILE_PATH, manifest);
    write_card_file(UPDATER_SESSION_FILE_PATH, session_json(parts));
    return manifest;
}
