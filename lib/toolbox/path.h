#pragma once
// Storage path joining and splitting.
#include "tavo/core/string.h"

#ifdef __cplusplus
extern "C" {
#endif

// Cleans `path` (white space off both ends, then every trailing '/'), then appends "/" and `suffix`
// with white space and then '/' removed from both of its ends: /ext/ + res/ gives /ext/res.
void path_append(TavoString* path, const char* suffix);
// `out_path` = `path`, then path_append.
void path_concat(const char* path, const char* suffix, TavoString* out_path);
// The cleaned `path` cut before its last '/'; unchanged without a slash; empty for "/name".
void path_extract_dirname(const char* path, TavoString* dirname);

#ifdef __cplusplus
}
#endif
