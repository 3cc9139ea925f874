/*
 * Loads the four update switches from the session JSON file into a config, and deletes that file
 * through the storage record. Loading allocates a JSON config, opens the session path, fills each
 * switch, then frees the config. Both the open status and the free status decide the result, while
 * the config itself is filled in every case.
 */
#include "toolbox/update_lib/updater_session.h"

#include "toolbox/json_helper.h"
#include "toolbox/storage_record.h"

#include "storage.h"
#include "tavo/core/check.h"

bool updater_session_config_load(UpdaterSessionConfig* config) {
    tavo_check(config);
    struct Switch {
        const char* key;
        bool* value;
    };
    // Each key is paired with the field it fills, so one loop covers all four switches.
    const Switch switches[] = {
        {"do_update_u5_firmware", &config->do_update_u5_firmware},
        {"do_update_917_firmware", &config->do_update_917_firmware},
        {"do_update_917_radio_stack", &config->do_update_917_radio_stack},
        {"do_update_resources", &config->do_update_resources},
    };
    const bool default_value = true;

    JsonConfig* json = json_config_alloc();
    JsonConfigStatus open_status = json_config_open(json, UPDATER_SESSION_FILE_PATH);
    for(const Switch& item : switches) {
        // If the file could not be opened, every switch is set to true directly instead of being
        // read.
        if(open_status == JsonConfigStatusError) {
            *item.value = default_value;
        } else {
            json_config_read_bool(json, item.key, item.value, &default_value);
        }
    }
    // Free runs even after a failed open. Its status also counts, so a failed release makes the
    // load return false even though the config was filled.
    JsonConfigStatus release_status = json_config_free(json);
    return open_status != JsonConfigStatusError && release_status != JsonConfigStatusError;
}

bool updater_session_config_delete(void) {
    Storage* storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
    FS_Error error = storage_common_remove(storage, UPDATER_SESSION_FILE_PATH);
    tavo_record_close(RECORD_STORAGE);
    // A file that is already absent counts as deleted, so a second delete still returns true.
    return error == FSE_OK || error == FSE_NOT_EXIST;
}
