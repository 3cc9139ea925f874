/*
 * Joins and splits storage paths held in TavoString, trimming white space and trailing slashes so
 * that a join leaves exactly one '/' between the parts. path_concat copies the base into the
 * output and runs path_append on it. path_extract_dirname cleans the path, then cuts it at its
 * last slash.
 */
#include "toolbox/path.h"

#include "tavo/core/check.h"

namespace {
constexpr const char* kBlanks = " \n\r\t";

// Trailing slashes are removed one at a time after the trim, so "/ext// " becomes "/ext".
void path_clean(TavoString* path) {
    tavo_string_trim(path, kBlanks);
    while(tavo_string_end_with_str(path, "/")) {
        tavo_string_left(path, tavo_string_size(path) - 1);
    }
}
} // namespace

void path_append(TavoString* path, const char* suffix) {
    tavo_check(path && suffix);
    path_clean(path);
    TavoString* clean_suffix = tavo_string_alloc_set_str(suffix);
    tavo_string_trim(clean_suffix, kBlanks);
    // Blanks go before slashes, so "  /u.bin\r\n" ends as "u.bin".
    tavo_string_trim(clean_suffix, "/");
    tavo_string_cat_printf(path, "/%s", tavo_string_get_cstr(clean_suffix));
    tavo_string_free(clean_suffix);
}

void path_concat(const char* path, const char* suffix, TavoString* out_path) {
    tavo_check(path && suffix && out_path);
    tavo_string_set_str(out_path, path);
    path_append(out_path, suffix);
}

void path_extract_dirname(const char* path, TavoString* dirname) {
    tavo_check(path && dirname);
    tavo_string_set_str(dirname, path);
    path_clean(dirname);
    size_t slash = tavo_string_search_rchar(dirname, '/', 0);
    // Without a slash the cleaned path stays whole; for "/name" the slash is at index 0, which
    // leaves the string empty.
    if(slash != TAVO_STRING_NOT_FOUND) tavo_string_left(dirname, slash);
}
