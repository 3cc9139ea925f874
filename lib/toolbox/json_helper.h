#pragma once
// A JSON key-value file on the storage, read whole on open and written back on release when changed.
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    JsonConfigStatusOk = 0,
    JsonConfigStatusMissing = 1,
    JsonConfigStatusError = 2,
} JsonConfigStatus;

typedef struct JsonConfig JsonConfig;

JsonConfig* json_config_alloc(void);
// Ok: the file held JSON. Missing: empty or not JSON (an empty object is used and written back).
// Error: the file could not be opened or fully read, or is larger than WHOLE_FILE_JSON_MAX_SIZE.
JsonConfigStatus json_config_open(JsonConfig* inst, const char* file_path);
// Missing keys (or wrong types) take `val_default` when given, which is then written back.
JsonConfigStatus json_config_read_int(JsonConfig* inst, const char* key, int* val, const int* val_default);
JsonConfigStatus json_config_read_bool(JsonConfig* inst, const char* key, bool* val, const bool* val_default);
JsonConfigStatus json_config_write_int(JsonConfig* inst, const char* key, int val);
JsonConfigStatus json_config_write_bool(JsonConfig* inst, const char* key, bool val);
// Writes the document back when it changed, then releases everything.
JsonConfigStatus json_config_free(JsonConfig* inst);
JsonConfigStatus json_config_read_single_int(char* file_path, char* key, int* val, int* val_default);
JsonConfigStatus json_config_write_single_int(char* file_path, char* key, int val);

#ifdef __cplusplus
}
#endif
