#pragma once
// The update session file: four switches choosing what this run installs.
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATER_SESSION_FILE_PATH "/ext/.update_session.json"

typedef struct {
    bool do_update_u5_firmware;
    bool do_update_917_firmware;
    bool do_update_917_radio_stack;
    bool do_update_resources;
} UpdaterSessionConfig;

// Always fills `config` (every switch true when the file cannot be used); missing or non-boolean keys
// are written back as true. True when the file was usable and the write-back worked.
bool updater_session_config_load(UpdaterSessionConfig* config);
// True when the session file was removed or did not exist.
bool updater_session_config_delete(void);

#ifdef __cplusplus
}
#endif
