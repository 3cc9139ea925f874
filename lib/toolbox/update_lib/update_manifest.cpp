/*
 * Loads an update manifest, a JSON object read whole from storage, and checks it against the
 * device before an update runs. update_config_load drives this: it opens the manifest, parses it,
 * and joins the path fields to the manifest's folder. It then checks the format version, the
 * hardware target, the stage path and the stage file's CRC32 in that order, stopping at the first
 * failure. UpdateConfig holds the storage record, one File reused for both the manifest and the
 * stage, and the manifest it fills; update_config_read_pointer_file reads the manifest's path from
 * a separate pointer file.
 */
#include "toolbox/update_lib/update_manifest.h"

#include "toolbox/crc32_calc.h"
#include "toolbox/path.h"
#include "toolbox/storage_record.h"
#include "toolbox/whole_file.h"

#include "tavo/core/check.h"
#include "tavo/core/log.h"

#include <cjson/cJSON.h>
#include <stdlib.h>

#define TAG "Updater"

// Provided by the hardware layer (identity block, else the build's version record).
extern "C" uint8_t tavo_hal_version_get_hw_target(void);

namespace {
// The pointer file is read into a stack buffer of this many bytes plus a terminator, so a longer
// file is cut to its first 255 bytes.
constexpr size_t kPointerMaxLength = 255;
// Path kinds run from 0 to UpdateManifestPathDfu without gaps, so this is 5, and loops over 0 to
// kPathKinds - 1 reach every path field through path_of.
constexpr int kPathKinds = UpdateManifestPathDfu + 1;
} // namespace

struct UpdateManifest {
    uint32_t version;
    uint32_t updater_stage_crc32;
    TavoString* updater_stage;
    TavoString* updater_resources;
    TavoString* updater_sil_fw;
    TavoString* updater_sil_radio_fw;
    TavoString* updater_dfu;
    TavoString* update_name;
    uint8_t target;
};

struct UpdateConfig {
    Storage* storage;
    File* file;
    UpdateManifest* config;
};

namespace {
// Maps a path kind to its field, returning null for any other value; free and prefix_paths also
// use it to visit all five path strings.
TavoString* path_of(const UpdateManifest* manifest, int kind) {
    switch(kind) {
    case UpdateManifestPathStage: return manifest->updater_stage;
    case UpdateManifestPathResources: return manifest->updater_resources;
    case UpdateManifestPath917: return manifest->updater_sil_fw;
    case UpdateManifestPath917Radio: return manifest->updater_sil_radio_fw;
    case UpdateManifestPathDfu: return manifest->updater_dfu;
    default: return nullptr;
    }
}

// Numbers outside the field's range keep their low bits, as the device's integer conversion does.
uint64_t json_unsigned(const cJSON* root, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    if(!cJSON_IsNumber(item)) return 0;
    double value = item->valuedouble;
    // The bounds keep the cast to int64_t inside its range; NaN fails both comparisons and also
    // gives 0.
    if(!(value > -9.2e18 && value < 9.2e18)) return 0;
    // Going through int64_t truncates toward zero and lets negatives wrap: 1.9 gives 1 and -1
    // gives all ones. The caller's narrower cast then keeps the low bits, e.g. 300 (0x12C) as
    // uint8_t gives 0x2C = 44.
    return (uint64_t)(int64_t)value;
}

void json_text(const cJSON* root, const char* key, TavoString* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    // A missing key, or one holding a non-string such as a number, empties the field instead of
    // keeping an earlier value.
    tavo_string_set_str(out, cJSON_IsString(item) ? item->valuestring : "");
}
} // namespace

UpdateManifest* updater_manifest_alloc(void) {
    UpdateManifest* manifest = static_cast<UpdateManifest*>(calloc(1, sizeof(UpdateManifest)));
    tavo_check(manifest);
    manifest->updater_stage = tavo_string_alloc();
    manifest->updater_resources = tavo_string_alloc();
    manifest->updater_sil_fw = tavo_string_alloc();
    manifest->updater_sil_radio_fw = tavo_string_alloc();
    manifest->updater_dfu = tavo_string_alloc();
    manifest->update_name = tavo_string_alloc();
    return manifest;
}

void updater_manifest_free(UpdateManifest* manifest) {
    if(!manifest) return;
    // Frees the five path strings through path_of; update_name is not a path kind and is freed on
    // its own.
    for(int kind = 0; kind < kPathKinds; kind++) tavo_string_free(path_of(manifest, kind));
    tavo_string_free(manifest->update_name);
    free(manifest);
}

bool updater_manifest_init_from_memory(UpdateManifest* manifest, const uint8_t* json_data, size_t json_size) {
    tavo_check(manifest && json_data && json_size > 0);
    cJSON* root = cJSON_ParseWithLength(reinterpret_cast<const char*>(json_data), json_size);
    if(!root) return false;
    // Every field is overwritten, so values from an earlier parse never survive; missing numbers
    // become 0.
    manifest->version = (uint32_t)json_unsigned(root, "version");
    manifest->target = (uint8_t)json_unsigned(root, "target");
    manifest->updater_stage_crc32 = (uint32_t)json_unsigned(root, "updater_stage_crc32");
    json_text(root, "updater_stage", manifest->updater_stage);
    json_text(root, "updater_resources", manifest->updater_resources);
    json_text(root, "updater_sil_fw", manifest->updater_sil_fw);
    json_text(root, "updater_sil_radio_fw", manifest->updater_sil_radio_fw);
    json_text(root, "updater_dfu", manifest->updater_dfu);
    json_text(root, "update_name", manifest->update_name);
    cJSON_Delete(root);
    return true;
}

bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file) {
    tavo_check(manifest && file);
    char* text = nullptr;
    size_t size = 0;
    // On any read failure, including a file over WHOLE_FILE_JSON_MAX_SIZE, nothing is parsed;
    // after a successful read the text is freed whatever the parse gives.
    if(whole_file_read(file, WHOLE_FILE_JSON_MAX_SIZE, &text, &size) != WholeFileReadOk) return false;
    bool ok = updater_manifest_init_from_memory(manifest, reinterpret_cast<const uint8_t*>(text), size);
    free(text);
    return ok;
}

void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix) {
    tavo_check(manifest && prefix);
    TavoString* joined = tavo_string_alloc();
    for(int kind = 0; kind < kPathKinds; kind++) {
        TavoString* path = path_of(manifest, kind);
        // Empty paths stay empty rather than becoming the bare prefix, so the stage check in
        // update_config_load can still see a missing stage path.
        if(tavo_string_empty(path)) continue;
        path_concat(prefix, tavo_string_get_cstr(path), joined);
        tavo_string_set(path, joined);
    }
    tavo_string_free(joined);
}

uint32_t updater_manifest_get_version(const UpdateManifest* manifest) {
    tavo_check(manifest);
    return manifest->version;
}

uint8_t updater_manifest_get_target(const UpdateManifest* manifest) {
    tavo_check(manifest);
    return manifest->target;
}

uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* manifest) {
    tavo_check(manifest);
    return manifest->updater_stage_crc32;
}

const TavoString* updater_manifest_get_path(const UpdateManifest* manifest, UpdateManifestPath kind) {
    tavo_check(manifest);
    return path_of(manifest, kind);
}

const TavoString* updater_manifest_get_update_name(const UpdateManifest* manifest) {
    tavo_check(manifest);
    return manifest->update_name;
}

UpdateConfig* update_config_alloc(void) {
    UpdateConfig* config = static_cast<UpdateConfig*>(calloc(1, sizeof(UpdateConfig)));
    tavo_check(config);
    // The storage record stays open until update_config_free closes it, and the file is allocated
    // on that storage.
    config->storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
    config->file = storage_file_alloc(config->storage);
    config->config = updater_manifest_alloc();
    return config;
}

void update_config_free(UpdateConfig* config) {
    tavo_check(config);
    updater_manifest_free(config->config);
    storage_file_free(config->file);
    tavo_record_close(RECORD_STORAGE);
    free(config);
}

UpdateManifest* update_config_get_manifest(UpdateConfig* config) {
    tavo_check(config);
    return config->config;
}

UpdateConfigValidation update_config_load(UpdateConfig* config, const char* update_manifest_path) {
    tavo_check(config && update_manifest_path);
    UpdateManifest* manifest = config->config;
    File* file = config->file;

    TavoString* folder = tavo_string_alloc();
    // The folder comes from the manifest's own path, e.g. "/ext/update/x/manifest.json" gives
    // "/ext/update/x", and the paths inside the manifest are joined to it.
    path_extract_dirname(update_manifest_path, folder);
    UpdateConfigValidation result = UpdateConfigValidationOK;
    do {
        if(!storage_file_open(file, update_manifest_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
            TAVO_LOG_E(TAG, "Failed to open manifest '%s'", update_manifest_path);
            storage_file_close(file);
            result = UpdateConfigValidationManifestPathInvalid;
            break;
        }
        if(!updater_manifest_init_from_file(manifest, file)) {
            TAVO_LOG_E(TAG, "Failed to read manifest '%s'", update_manifest_path);
            storage_file_close(file);
            result = UpdateConfigValidationManifestInvalid;
            break;
        }
        storage_file_close(file);
        // Paths are joined before anything uses them, so the logged stage path and the file opened
        // for the CRC are both full paths.
        updater_manifest_prefix_paths(manifest, tavo_string_get_cstr(folder));
        const char* stage = tavo_string_get_cstr(manifest->updater_stage);
        TAVO_LOG_I(TAG, "Updater stage from manifest: %s", stage);

        // The version is checked before the target, so a manifest wrong in both reports the
        // version mismatch.
        if(manifest->version != UPDATE_MANIFEST_VERSION) {
            TAVO_LOG_E(TAG, "Manifest version mismatch: expected %d, got %lu", UPDATE_MANIFEST_VERSION,
                       (unsigned long)manifest->version);
            result = UpdateConfigValidationOutdatedManifestVersion;
            break;
        }
        uint8_t device_target = tavo_hal_version_get_hw_target();
        if(manifest->target != device_target) {
            TAVO_LOG_E(TAG, "Target mismatch: manifest for '%u', device is '%u'", manifest->target, device_target);
            result = UpdateConfigValidationTargetMismatch;
            break;
        }
        if(tavo_string_empty(manifest->updater_stage)) {
            TAVO_LOG_E(TAG, "Stage path is empty in manifest");
            result = UpdateConfigValidationStageMissing;
            break;
        }
        if(!storage_file_open(file, stage, FSAM_READ, FSOM_OPEN_EXISTING)) {
            TAVO_LOG_E(TAG, "Failed to open stage file %s", stage);
            storage_file_close(file);
            result = UpdateConfigValidationStageMissing;
            break;
        }
        // The CRC is taken over the opened stage file and compared with updater_stage_crc32. The
        // file is closed before the comparison, so this path ends with it closed whatever the
        // outcome.
        uint32_t crc = crc32_calc_file(file, nullptr, nullptr);
        storage_file_close(file);
        if(crc != manifest->updater_stage_crc32) {
            TAVO_LOG_E(TAG, "Stage %s CRC mismatch: expected %08lX, got %08lX", stage,
                       (unsigned long)manifest->updater_stage_crc32, (unsigned long)crc);
            result = UpdateConfigValidationStageIntegrityError;
            break;
        }
    } while(false);
    tavo_string_free(folder);
    return result;
}

bool update_config_read_pointer_file(Storage* storage, TavoString* manifest_path_output) {
    tavo_check(storage && manifest_path_output);
    // Reset first, so a failed read leaves the output empty rather than holding the caller's old
    // value.
    tavo_string_reset(manifest_path_output);
    TAVO_LOG_D(TAG, "Reading ptr: %s", UPDATE_POINTER_FILE_PATH);
    File* file = storage_file_alloc(storage);
    bool result = false;
    if(!storage_file_open(file, UPDATE_POINTER_FILE_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        TAVO_LOG_E(TAG, "Ptr open failed: %s, Err: %s", UPDATE_POINTER_FILE_PATH,
                   storage_error_get_desc(storage_file_get_error(file)));
    } else {
        // Zero-filled, with room for a terminator after the longest accepted read.
        char buffer[kPointerMaxLength + 1] = {};
        size_t count = storage_file_read(file, buffer, kPointerMaxLength);
        FS_Error error = storage_file_get_error(file);
        // An empty file gives count 0 and fails here even though the error is FSE_OK. The content
        // is taken as stored, trailing line feed included.
        if(error == FSE_OK && count >= 1 && count <= kPointerMaxLength) {
            buffer[count] = '\0';
            tavo_string_set_str(manifest_path_output, buffer);
            TAVO_LOG_D(TAG, "Update path read: '%s'", buffer);
            result = true;
        } else {
            TAVO_LOG_E(TAG, "Ptr read failed: %s, Bytes: %d", storage_error_get_desc(error), (int)count);
        }
    }
    storage_file_free(file);
    return result;
}
