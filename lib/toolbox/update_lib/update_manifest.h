#pragma once
// The update manifest (JSON) and its validation against the device and the updater stage file;
// the pointer file that names the manifest.
#include "storage.h"
#include "tavo/core/string.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATE_MANIFEST_VERSION 1
#define UPDATE_POINTER_FILE_PATH "/ext/.sys_update.txt"

typedef struct UpdateManifest UpdateManifest;
typedef struct UpdateConfig UpdateConfig;

typedef enum {
    UpdateManifestPathStage = 0,
    UpdateManifestPathResources = 1,
    UpdateManifestPath917 = 2, // application firmware
    UpdateManifestPath917Radio = 3, // radio stack
    UpdateManifestPathDfu = 4,
} UpdateManifestPath;

typedef enum {
    UpdateConfigValidationOK = 0,
    UpdateConfigValidationManifestPathInvalid = 1,
    UpdateConfigValidationManifestFolderNotFound = 2,
    UpdateConfigValidationManifestInvalid = 3,
    UpdateConfigValidationStageMissing = 4,
    UpdateConfigValidationStageIntegrityError = 5,
    UpdateConfigValidationManifestPointerCreateError = 6,
    UpdateConfigValidationManifestPointerCheckError = 7,
    UpdateConfigValidationTargetMismatch = 8,
    UpdateConfigValidationOutdatedManifestVersion = 9,
    UpdateConfigValidationUnspecifiedError = 10,
} UpdateConfigValidation;

UpdateManifest* updater_manifest_alloc(void);
void updater_manifest_free(UpdateManifest* manifest);
// False only when the text is not JSON; missing or mistyped keys take their defaults.
bool updater_manifest_init_from_memory(UpdateManifest* manifest, const uint8_t* json_data, size_t json_size);
// Reads the whole of an open file and parses it; false for an empty file, one larger than
// WHOLE_FILE_JSON_MAX_SIZE, a short read or text that is not JSON.
bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file);
// Joins every non-empty path (not the update name) to `prefix`.
void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix);
uint32_t updater_manifest_get_version(const UpdateManifest* manifest);
uint8_t updater_manifest_get_target(const UpdateManifest* manifest);
uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* manifest);
// Null for an unknown kind.
const TavoString* updater_manifest_get_path(const UpdateManifest* manifest, UpdateManifestPath kind);
const TavoString* updater_manifest_get_update_name(const UpdateManifest* manifest);

// Opens the "storage" record until freed.
UpdateConfig* update_config_alloc(void);
void update_config_free(UpdateConfig* config);
UpdateManifest* update_config_get_manifest(UpdateConfig* config);
UpdateConfigValidation update_config_load(UpdateConfig* config, const char* update_manifest_path);

// Reads the manifest path from the pointer file (1 to 255 bytes, taken as stored).
bool update_config_read_pointer_file(Storage* storage, TavoString* manifest_path_output);

#ifdef __cplusplus
}
#endif
