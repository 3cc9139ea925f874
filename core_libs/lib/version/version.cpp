/*
 * Keeps one constant record describing the running build, filled from build-time macros, and hands
 * its fields out through C accessors that take a record pointer. Most accessors pass that pointer
 * through resolve, so null reads the built-in record. The dirty flag and the branch number do not
 * go through resolve.
 */
#include "version.h"

struct Version {
    uint16_t magic;
    uint8_t major;
    uint8_t minor;
    const char* git_hash;
    const char* git_branch;
    const char* build_date;
    const char* version;
    uint8_t target;
    bool build_is_dirty;
    const char* firmware_origin;
    const char* git_origin;
};

// The version text gets " (RAM)" appended by string-literal concatenation, and the tests rely on
// that suffix.
static const Version version = {
    0xBE40,
    1,
    1,
    VELMORA_GIT_HASH,
    VELMORA_GIT_BRANCH,
    VELMORA_BUILD_DATE,
    VELMORA_VERSION " (RAM)",
    VELMORA_HW_TARGET,
    VELMORA_BUILD_DIRTY,
    VELMORA_FIRMWARE_ORIGIN,
    VELMORA_GIT_ORIGIN,
};

// Any non-null pointer is used as given. Only null is swapped for the built-in record.
static const Version* resolve(const Version* v) {
    return v ? v : &version;
}

const Version* version_get(void) {
    return &version;
}

const char* version_get_githash(const Version* v) {
    return resolve(v)->git_hash;
}

const char* version_get_gitbranch(const Version* v) {
    return resolve(v)->git_branch;
}

// The record is ignored, so every caller gets the literal "0", including callers passing null.
const char* version_get_gitbranchnum(const Version* v) {
    (void)v;
    return "0";
}

const char* version_get_builddate(const Version* v) {
    return resolve(v)->build_date;
}

const char* version_get_version(const Version* v) {
    return resolve(v)->version;
}

uint8_t version_get_target(const Version* v) {
    return resolve(v)->target;
}

bool version_get_dirty_flag(const Version* v) {
    return v ? v->build_is_dirty : false;
}
