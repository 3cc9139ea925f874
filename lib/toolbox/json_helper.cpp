/*
 * Keeps a JSON settings object for one file in memory. Open reads the file, which is created when
 * absent, into a cJSON tree or an empty object. Reads answer stored values or store the default
 * given, writes replace keys, and json_config_free saves the tree only if something changed and
 * then releases it. Open must come once, before any read or write, and an Error result leaves no
 * tree to use. The single-int helpers run that whole sequence for one key.
 */
#include "toolbox/json_helper.h"

#include "toolbox/storage_record.h"
#include "toolbox/whole_file.h"

#include "storage.h"
#include "tavo/core/check.h"

#include <cjson/cJSON.h>
#include <stdlib.h>
#include <string.h>

// The path and the tree are owned here; write_pending is set by any change and decides whether
// free saves the tree.
struct JsonConfig {
    char* file_path;
    cJSON* root;
    bool write_pending;
};

namespace {
// Drops any parsed value and marks the file for rewriting, so an empty or unparsable file is
// replaced by {} plus whatever defaults get stored.
void use_empty_object(JsonConfig* inst) {
    cJSON_Delete(inst->root);
    inst->root = cJSON_CreateObject();
    inst->write_pending = true;
}

JsonConfigStatus read_document(JsonConfig* inst, File* file) {
    char* text = nullptr;
    size_t size = 0;
    switch(whole_file_read(file, WHOLE_FILE_JSON_MAX_SIZE, &text, &size)) {
    case WholeFileReadOk: break;
    case WholeFileReadEmpty: use_empty_object(inst); return JsonConfigStatusMissing;
    // A settings file far larger than any written here is damaged: no document, nothing rewritten.
    case WholeFileReadTooLarge:
    // These leave root null, so later reads and writes on this instance stop at check_open.
    case WholeFileReadShort: return JsonConfigStatusError;
    }
    inst->root = cJSON_ParseWithLength(text, size);
    free(text);
    // Valid JSON that is not an object, such as [1, 2], is treated like unparsable text.
    if(inst->root && cJSON_IsObject(inst->root)) return JsonConfigStatusOk;
    use_empty_object(inst);
    return JsonConfigStatusMissing;
}

// Deleting first keeps one entry per key, since adding alone would append a duplicate; the new
// item goes last and is owned by the tree.
void replace_item(JsonConfig* inst, const char* key, cJSON* item) {
    cJSON_DeleteItemFromObjectCaseSensitive(inst->root, key);
    cJSON_AddItemToObject(inst->root, key, item);
    inst->write_pending = true;
}

void check_open(JsonConfig* inst, const char* key) {
    tavo_check(inst && key && inst->root);
}
} // namespace

JsonConfig* json_config_alloc(void) {
    // Zeroed, so path and root are null and nothing is pending; freeing an unopened instance
    // writes nothing.
    JsonConfig* inst = static_cast<JsonConfig*>(calloc(1, sizeof(JsonConfig)));
    tavo_check(inst);
    return inst;
}

JsonConfigStatus json_config_open(JsonConfig* inst, const char* file_path) {
    tavo_check(inst && file_path);
    tavo_check(!inst->file_path);
    inst->file_path = strdup(file_path);
    tavo_check(inst->file_path);

    Storage* storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    // OPEN_ALWAYS creates a missing file, which then reads as empty and gives Missing; a failed
    // open or a too large or short read gives Error.
    if(storage_file_open(file, file_path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
        status = read_document(inst, file);
    }
    storage_file_free(file);
    tavo_record_close(RECORD_STORAGE);
    return status;
}

JsonConfigStatus json_config_read_int(JsonConfig* inst, const char* key, int* val, const int* val_default) {
    check_open(inst, key);
    tavo_check(val);
    cJSON* item = cJSON_GetObjectItemCaseSensitive(inst->root, key);
    // A non-number under the key counts as missing. For example, {"a": "x"} read with default 5
    // gives 5, replaces "x" and leaves a write pending; without a default, *val is left untouched.
    if(cJSON_IsNumber(item)) {
        *val = item->valueint;
        return JsonConfigStatusOk;
    }
    if(val_default) {
        replace_item(inst, key, cJSON_CreateNumber(*val_default));
        *val = *val_default;
    }
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_read_bool(JsonConfig* inst, const char* key, bool* val, const bool* val_default) {
    check_open(inst, key);
    tavo_check(val);
    cJSON* item = cJSON_GetObjectItemCaseSensitive(inst->root, key);
    // Only true and false count, so a stored 1 is treated as missing.
    if(cJSON_IsBool(item)) {
        *val = cJSON_IsTrue(item);
        return JsonConfigStatusOk;
    }
    if(val_default) {
        replace_item(inst, key, cJSON_CreateBool(*val_default));
        *val = *val_default;
    }
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_write_int(JsonConfig* inst, const char* key, int val) {
    check_open(inst, key);
    replace_item(inst, key, cJSON_CreateNumber(val));
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_write_bool(JsonConfig* inst, const char* key, bool val) {
    check_open(inst, key);
    replace_item(inst, key, cJSON_CreateBool(val));
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_free(JsonConfig* inst) {
    tavo_check(inst);
    JsonConfigStatus status = JsonConfigStatusOk;
    // Nothing is written unless a change was recorded; CREATE_ALWAYS replaces the old text with
    // the whole printed tree.
    if(inst->write_pending && inst->root && inst->file_path) {
        Storage* storage = static_cast<Storage*>(tavo_record_open(RECORD_STORAGE));
        File* file = storage_file_alloc(storage);
        if(!storage_file_open(file, inst->file_path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
            status = JsonConfigStatusError;
        } else {
            char* text = cJSON_Print(inst->root);
            tavo_check(text);
            size_t length = strlen(text);
            if(storage_file_write(file, text, length) != length) status = JsonConfigStatusError;
            cJSON_free(text);
        }
        storage_file_free(file);
        tavo_record_close(RECORD_STORAGE);
    }
    // The tree is released whether or not the save worked, and the status tells the caller which.
    cJSON_Delete(inst->root);
    free(inst->file_path);
    free(inst);
    return status;
}

JsonConfigStatus json_config_read_single_int(char* file_path, char* key, int* val, int* val_default) {
    JsonConfig* inst = json_config_alloc();
    JsonConfigStatus status = json_config_open(inst, file_path);
    // After an error there is no tree, so the default, if one is given, is copied straight out.
    if(status == JsonConfigStatusError) {
        if(val_default) *val = *val_default;
    } else {
        status = json_config_read_int(inst, key, val, val_default);
    }
    json_config_free(inst);
    return status;
}

JsonConfigStatus json_config_write_single_int(char* file_path, char* key, int val) {
    JsonConfig* inst = json_config_alloc();
    JsonConfigStatus status = json_config_open(inst, file_path);
    if(status == JsonConfigStatusError) {
        json_config_free(inst);
        return status;
    }
    json_config_write_int(inst, key, val);
    // Returns free's status, so a failed save is reported.
    return json_config_free(inst);
}
